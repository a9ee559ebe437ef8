-- The controls page from the options menu, seen through the state's page table: its name, tabs
-- and cursor row; the help key and text of a row without a help key of its own (its label) and of
-- a menu key's row, which has its own ("MENU RIGHT"); the help turned on over that row shows its
-- line of the help table; a key capture gives the text "CAPTURE" and ESCAPE ends it. Pictures go
-- to the folder TARN_SHOTS names.

local shots = env("TARN_SHOTS")

local function shot_of(name)
  if shots then
    shot(shots .. "/" .. name .. ".png")
    wait()
  end
end

local function reach(name, frames, why)
  local ok = wait_until(function(s) return s.screen == name end, frames or 600)
  expect(ok, (why or name) .. ": the screen is " .. state().screen)
  return ok
end

local function tap(button, frames)
  press(button)
  wait(frames or 2)
end

local function page() return state().page or {} end

wait(30)
reach("title")
tap("start", 1)
reach("menu main", 200, "menu")
wait(120)
for _ = 1, 3 do tap("down", 4) end
tap("cross", 4)
reach("menu options", 200)
wait(120)
expect(state().page == nil, "options menu: no page is open")
tap("down", 4)
tap("down", 4)
tap("cross", 4)
if not reach("options controls", 60, "the controls row opens its page") then quit() end
wait(4)

local p = page()
expect(p.name == "controls", "page: its name, not " .. tostring(p.name))
expect(p.options == true, "page: its rows list settings")
expect(p.tabs >= 1 and p.tab == 0, "page: on its first tab, not " .. tostring(p.tab) .. " of " .. tostring(p.tabs))
expect(p.asking == false and p.capture == false, "page: no question, no capture")
expect(p.row ~= nil and p.row.option == "confirm", "page: the cursor on the first key row")
expect(p.row.help == "", "confirm: no help key of its own")
expect(p.help_key == "controls", "help: the page's key, not " .. tostring(p.help_key))
expect(p.help_text == p.row.label, "help: a row without its own key gives its label, not " .. tostring(p.help_text))
log("option_help: first row", p.cursor, p.row.label)

-- Up from the first row wraps to the back row; above it the reset row, then the last menu key.
for _ = 1, 3 do tap("up", 4) end
p = page()
expect(p.row and p.row.option == "menu_right", "page: the cursor on the menu's right key, not " .. tostring(p.row and p.row.option))
expect(p.row.help == "MENU RIGHT", "menu_right: its own help key, not " .. tostring(p.row.help))
expect(p.help_key == "controls" and p.help_text == "MENU RIGHT", "help: the row's own key, not " .. tostring(p.help_text))
expect(p.help_text ~= p.row.label, "help: not the label")

-- SELECT turns the help on over the row: its line of the help table shows.
expect(state().help == false, "help: off at start")
tap("select", 4)
expect(state().help == true, "help: SELECT turns it on")
wait(30)
shot_of("option_help_row")

-- Confirm starts capturing a key for the row; ESCAPE ends the capture.
tap("cross", 4)
p = page()
expect(p.capture == true, "capture: confirm starts it")
expect(p.help_key == "controls" and p.help_text == "CAPTURE", "capture: the help text, not " .. tostring(p.help_text))
key("\27")
wait(4)
p = page()
expect(p.capture == false, "capture: ESCAPE ends it")
expect(p.help_text == "MENU RIGHT", "capture: the row's own help again")
expect(state().screen == "options controls", "capture: ESCAPE stays on the page")

tap("select", 4)
expect(state().help == false, "help: SELECT turns it off again")
tap("circle", 4)
reach("menu options", 60, "circle leaves the page")
expect(state().page == nil, "page: closed")
log("option_help: done")
quit()

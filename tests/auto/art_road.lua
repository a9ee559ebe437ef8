-- The main road in the disc-art look, on a disc that carries the front end's art: the title, the
-- main menu, the ladder's dancer select, the loading page and the battle, back to the menu by the
-- pause's quit, then the versus grid (a dancer chosen, the stage chooser's tag, side 0 backed out
-- with its exit mark) and back to the menu. Each step waits for its screen, expects it by name and
-- takes a picture of it when TARN_SHOTS names a folder; TARN_ROAD_WIDE says the window is wide, so
-- the pictures' names end in "_wide".

local shots = env("TARN_SHOTS")
local suffix = env("TARN_ROAD_WIDE") and "_wide" or ""

-- With TARN_UI_WORDS set, the texts of the last frame drawn, as the UI record holds them, go to the
-- log as "ui: NAME: TEXT" lines, and "ui: NAME" once with none.
local ui_words = env("TARN_UI_WORDS")
local function words_of(name)
  if not ui_words then return end
  local texts = ui()
  if #texts == 0 then log("ui: " .. name) end
  for _, n in ipairs(texts) do log("ui: " .. name .. ": " .. n.text) end
end

local function shot_of(name)
  words_of(name)
  if shots then
    shot(shots .. "/" .. name .. suffix .. ".png")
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

-- A screen's intro has slid in and settled.
local function settle()
  wait(120)
end

-- Boot and title.
wait(30)
reach("title")
settle()
shot_of("title")
tap("start", 1)

-- The main menu: ladder, versus, practice, option, dance view. Its header slides in first (from
-- beyond the screen's edge on a wide screen).
reach("menu main", 200, "menu")
wait(35)
shot_of("menu_enter")
settle()
expect(state().menu.cursor == 1, "menu: the cursor on the ladder")
shot_of("menu")
-- ESCAPE asks whether to quit; circle says no.
key("\27")
wait(4)
expect(state().screen:sub(1, 4) == "quit", "menu: escape asks to quit")
words_of("quit_menu")
tap("circle", 4)
reach("menu main", 10, "quit: no returns to the menu")
-- The options menu and back.
for _ = 1, 3 do tap("down", 4) end
expect(state().menu.cursor == 4, "menu: the cursor on the options")
tap("cross", 4)
reach("menu options", 200)
settle()
words_of("options")
tap("circle", 4)
reach("menu main", 200, "options: back to the main menu")
settle()
for _ = 1, 3 do tap("up", 4) end
expect(state().menu.cursor == 1, "menu: back on the ladder")

-- The ladder's dancer select, at rest, then the dancer chosen.
tap("cross", 4)
reach("select", 300)
settle()
shot_of("select")
tap("cross", 2)
local left = wait_until(function(s)
  if s.screen ~= "select" then return true end
  if s.loop % 30 == 0 then press("cross") end
  return false
end, 900)
expect(left, "select: the dancer chosen")

-- The loading page, then the battle; the pause's last row quits to the menu.
reach("loading", 300)
shot_of("loading")
reach("battle", 600)
wait(60)
shot_of("battle")
key("\27")
wait(2)
reach("pause", 30, "battle: escape pauses")
wait(30)
words_of("pause")
tap("down", 4)
tap("cross", 4)
reach("menu main", 600, "pause: quit returns to the menu")
settle()
shot_of("menu_again")

-- The versus grid: side 0 chooses a dancer and so the stage; backs out of both; holds circle to
-- leave.
tap("down", 4)
expect(state().menu.cursor == 2, "menu: the cursor on versus")
tap("cross", 4)
reach("versus", 300)
settle()
shot_of("versus")
tap("cross", 4)
wait(30)
shot_of("versus_stage")
tap("circle", 4)
tap("circle", 4)
wait(30)
shot_of("versus_out")
hold("circle")
reach("menu main", 400, "versus: a held circle leaves")
release("circle")
log("road: done")
quit()

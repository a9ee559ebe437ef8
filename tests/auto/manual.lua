-- The manual from the options menu, paged by the script over a manual of three tabs whose middle
-- tab has no blocks: right through the first tab's two pages skips the empty tab, right on the
-- last page of the last tab does nothing, R1 there wraps to the first tab, circle closes it; then
-- the practice pause's manual row opens it over the pause window, to which circle returns.
-- Each page is taken as a picture when TARN_SHOTS names a folder. The manual's tab and page are
-- counted from 0, as the manual counts them.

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

-- The manual over a menu keeps the menu's list name: "manual options".
local function reach_manual(why)
  local ok = wait_until(function(s) return s.screen:sub(1, 6) == "manual" end, 60)
  expect(ok, why .. ": the screen is " .. state().screen)
  return ok
end

local function tap(button, frames)
  press(button)
  wait(frames or 2)
end

-- A menu list takes its presses once its rows have slid in and settled.
local function settle()
  wait(120)
end

-- A page turn takes 10 ticks; the picture waits for it to end.
local function at(tab, page, why)
  wait(12)
  local m = state().manual
  expect(m ~= nil and m.tab == tab and m.page == page,
         why .. ": the manual is at " .. (m and (m.tab .. "/" .. m.page) or "nothing"))
end

wait(30)
reach("title")
tap("start", 1)
reach("menu main", 200, "menu")
settle()
for _ = 1, 3 do tap("down", 4) end
tap("cross", 4)
reach("menu options", 200)
settle()
for _ = 1, 5 do tap("down", 4) end
expect(state().menu.cursor == 6, "options: the cursor on the manual")
tap("cross", 4)
reach_manual("options: the manual opens")
expect(state().screen == "manual options", "open: over the options menu")
at(0, 0, "open: page 0 of the first tab")
expect(state().manual.pages == 2, "open: the first tab has two pages")
shot_of("manual_first")

tap("right")
at(0, 1, "right: the first tab's second page")
tap("right")
at(2, 0, "right: the tab without blocks is skipped")
shot_of("manual_last")
tap("right")
at(2, 0, "right on the last page of the last tab does nothing")
tap("r1")
at(0, 0, "r1 on the last tab wraps to the first")
shot_of("manual_wrapped")

tap("circle", 4)
reach("menu options", 60, "circle closes the manual")

-- The practice pause's middle row opens the manual over the pause window; circle closes it and
-- the pause window takes the presses again.
tap("circle", 4)
reach("menu main", 200, "options: back to the main menu")
settle()
tap("up", 4)
expect(state().menu.cursor == 3, "menu: the cursor on practice")
tap("cross", 4)
reach("select", 300, "practice: the dancer select")
local left = wait_until(function(s)
  if s.screen ~= "select" then return true end
  if s.loop % 30 == 0 then press("cross") end
  return false
end, 900)
expect(left, "select: the dancer chosen")
reach("battle", 600, "practice: the round")
-- Cross chooses the level where the level select waits for it; in play it is one more step.
tap("cross", 2)
local playing = wait_until(function(s) return s.battle and s.battle.phase == 0 and s.battle.beat >= 4 end, 2000)
expect(playing, "practice: the round plays")
key("\27")
wait(2)
reach("pause", 30, "practice: escape pauses")
wait(40)
tap("down", 4)
tap("cross", 4)
reach_manual("pause: the manual row opens the manual")
at(0, 0, "pause: the manual opens on its first page")
shot_of("manual_pause")
tap("circle", 4)
reach("pause", 30, "manual: circle returns to the pause window")
log("manual: done")
quit()

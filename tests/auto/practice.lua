-- Practice from the main menu: the dancer select, the level select (right once, then five more
-- times to the top level, and a press past it that changes nothing), bars entered by the
-- script's own presses, the result page, Retry (the same practice again, its level kept), Retry
-- from the pause window, and from the second result page Quit back to the main menu. Each step waits for its screen and
-- takes a picture of it when TARN_SHOTS names a folder.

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

local function level()
  local s = state()
  return s.battle and s.battle.players[1].level or -1
end

-- Title, then the main menu's practice row (ladder, versus, practice, option, dance view).
wait(30)
reach("title")
tap("start", 1)
reach("menu main", 200, "menu")
wait(120)
for _ = 1, 2 do tap("down", 4) end
expect(state().menu.cursor == 3, "menu: the cursor on practice")
tap("cross", 4)
reach("select", 300)
local left = wait_until(function(s)
  if s.screen ~= "select" then return true end
  if s.loop % 30 == 0 then press("cross") end
  return false
end, 900)
expect(left, "select: the dancer chosen")

-- The level select waits over the round until the first beat.
local function choose_level(from)
  reach("battle", 600, "practice: the round")
  expect(level() == from, "level select: starts at " .. from .. ", not " .. level())
  shot_of("level_" .. from)
end

choose_level(0)
tap("right", 1)
expect(level() == 1, "level select: right gives 1")
for _ = 1, 5 do tap("right", 1) end
expect(level() == 6, "level select: five more give 6, not " .. level())
tap("right", 1)
expect(level() == 6, "level select: a sixth does nothing")
shot_of("level_top")
tap("cross", 1)

-- Play: every bar the script steps left, right, left and presses cross on the bar's fourth beat.
local function play_bars(name)
  local started = wait_until(function(s) return s.battle and s.battle.beat >= 1 end, 600)
  expect(started, name .. ": the bars begin")
  local seen, bars = -1, 0
  local ended = wait_until(function(s)
    if not s.battle then return false end
    if s.battle.phase >= 3 or s.screen == "practice_result" then return true end
    local beat = s.battle.beat
    if beat ~= seen then
      seen = beat
      local k = beat % 4
      if k == 1 then press("left") elseif k == 2 then press("right") elseif k == 3 then press("left")
      elseif k == 0 then press("cross") bars = bars + 1 end
      if bars == 4 and k == 2 then shot_of(name .. "_play") end
    end
    return false
  end, 30000)
  expect(ended, name .. ": the practice ran to its end")
  log("practice: " .. name .. " bars pressed " .. bars)
  expect(bars > 0, name .. ": bars entered")
end

play_bars("first")
reach("practice_result", 120, "first: the result page")
wait(10)
shot_of("result")

-- Retry plays the same practice again: the level select comes back at the chosen level.
tap("cross", 2)
choose_level(6)
tap("cross", 1)
-- So does Retry in the pause window.
expect(wait_until(function(s) return s.battle and s.battle.beat >= 8 end, 900), "second: the bars run")
key("\27")
wait(2)
expect(state().screen == "pause", "second: escape pauses")
wait(30)
tap("cross", 4)
reach("battle", 10, "pause: retry returns to the practice")
expect(state().battle.tick < 30, "pause: retry starts the practice again")
expect(level() == 6, "pause: retry keeps the level")
tap("cross", 1)
play_bars("second")
reach("practice_result", 120, "second: the result page")
wait(10)
tap("right", 2)
shot_of("result_quit")
tap("cross", 4)
reach("menu main", 300, "quit: back to the main menu")
wait(60)
expect(state().menu.cursor >= 1, "quit: the main menu's rows")
log("practice: done")
quit()

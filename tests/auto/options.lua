-- The option pages from the options menu: the sound page opens, its music volume is stepped up,
-- its last row opens the latency calibration, whose delay is raised by three steps and applied;
-- circle leaves the page for the options menu; then the system page, its language stepped to the
-- next one and applied from the apply question on the way out, which reloads the words behind the
-- wait screen. The test reads the settings the program wrote at its end. Pictures go to the folder
-- TARN_SHOTS names.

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

-- A menu list takes its presses once its rows have slid in and settled.
local function settle()
  wait(120)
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
expect(state().menu.cursor == 1, "options: the cursor on the sound row")
tap("cross", 4)
reach("page sound", 60, "the sound row opens its page")
wait(4)
shot_of("options_sound")

-- The first row is the music volume: right steps it by its range's step.
tap("right", 4)
shot_of("options_volume")

-- Up from the first row wraps to the page's back row; the row above it is the calibration.
tap("up", 4)
tap("up", 4)
tap("cross", 4)
reach("page calibrate", 60, "the calibration row opens the calibration")
wait(4)
shot_of("options_calibrate")
for _ = 1, 3 do tap("right", 2) end
tap("down", 2)
tap("cross", 4)
reach("page sound", 60, "apply closes the calibration over its page")

tap("circle", 4)
reach("menu options", 60, "circle leaves the page")
settle()
shot_of("options_menu")

-- The system page: its last tab holds the language; the step is staged until applied.
for _ = 1, 3 do tap("down", 4) end
tap("cross", 4)
reach("options system", 60, "the system row opens its page")
wait(4)
shot_of("options_system")
-- The last tab's first row is the language.
for _ = 1, 3 do tap("r1", 4) end
tap("right", 4)
tap("circle", 4)
expect(state().screen == "options system", "the apply question shows over the page")
shot_of("options_apply")
tap("cross", 4)
reach("menu options", 60, "apply closes the page")
wait(4)
settle()
shot_of("options_language")

log("options: done")
quit()

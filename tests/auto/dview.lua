-- Duriv Ivod under automation, from --dview: the speed row's key repeat and its wrap, a routine of
-- slot 7 alone, an empty routine, START and the window's quit row back to the dancer select.
-- With TARN_DVIEW_PRESET set the run only checks the preset it chose. Pictures go to TARN_SHOTS.

local shots = env("TARN_SHOTS")

local function shot_of(name)
  if shots then
    shot(shots .. "/" .. name .. ".png")
    wait()
  end
end

local function view() return state().dview end

-- A press reaches the menu on its next even tick; four frames let it act and let go.
local function tap(button, n)
  for _ = 1, n or 1 do
    press(button)
    wait(4)
  end
end

-- How many times the dancer's clip starts again while keep(dview) holds, up to n.
local function clip_starts(keep, n)
  local starts, last = 0, view().start
  wait_until(function(s)
    local d = s.dview
    if not keep(d) then return true end
    if d.start ~= last then
      starts = starts + 1
      last = d.start
    end
    return starts >= n
  end, 3000)
  return starts
end

local ok = wait_until(function(s) return s.screen == "dance_view" and s.dview ~= nil end, 900)
expect(ok, "dview: the view opens, the screen is " .. state().screen)
if not ok then quit() end

local preset = env("TARN_DVIEW_PRESET")
if preset then
  local d = view()
  log("dview: preset", d.preset, "slots", table.concat(d.steps, " "))
  expect(d.preset == 64, "preset: 65 selects 64, not " .. d.preset)
  log("dview: done (preset)")
  quit()
end

wait(30)
shot_of("menu")

-- Down to the speed row (16).
tap("down", 16)
expect(view().cursor == 16, "cursor: on the speed row, not " .. view().cursor)
expect(view().speed == 30, "speed: 30 at start")

-- Right held: one step at once, the next ten menu steps (20 ticks) later, then one a step.
hold("right")
local first = wait_until(function(s) return s.dview.speed == 31 end, 6)
expect(first, "speed: the press raises it at once")
local t31 = state().loop
local second = wait_until(function(s) return s.dview.speed == 32 end, 40)
expect(second, "speed: the held key repeats")
local gap = state().loop - t31
log("dview: the repeat came", gap, "frames after the press")
expect(gap >= 19 and gap <= 21, "speed: the repeat comes after 10 steps of 2 ticks, not " .. gap)
local top = wait_until(function(s) return s.dview.speed == 60 end, 120)
expect(top, "speed: it reaches 60")
local wrapped = wait_until(function(s) return s.dview.speed ~= 60 end, 4)
expect(wrapped and view().speed == 4, "speed: 60 wraps to 4, not " .. view().speed)
release("right")
wait(4)

-- Slot 7 (index 7, the eighth) alone: from row 16 down to 0, then down 7.
tap("down", 3)
tap("down", 7)
expect(view().cursor == 7, "cursor: on slot 7, not " .. view().cursor)
tap("right")
expect(view().steps[8] == 0, "slot 7: the first move, not " .. view().steps[8])
shot_of("routine")
local playing = wait_until(function(s) return s.dview.playing == 7 end, 900)
expect(playing, "routine: slot 7 plays")
local clip = view().clip
local starts = clip_starts(function(d) return d.playing == 7 and d.clip == clip end, 3)
expect(starts >= 3 and view().playing == 7, "routine: slot 7 alone loops (" .. starts .. " starts)")

-- Empty again: the idle clip, again and again.
tap("left")
expect(view().steps[8] == -1, "slot 7: empty again")
local idle = wait_until(function(s) return s.dview.playing == -1 and s.dview.clip == 106 end, 900)
expect(idle, "routine: an empty routine idles")
starts = clip_starts(function(d) return d.clip == 106 end, 2)
expect(starts >= 2 and view().clip == 106, "routine: the idle clip plays again (" .. starts .. " starts)")

-- START on a slot row: the window opens at once; its quit row leaves for the dancer select.
tap("down", 2)
press("start")
wait(1)
expect(view().window, "start: the window opens at once")
shot_of("window")
tap("down")
tap("cross")
local left = wait_until(function(s) return s.screen == "select" end, 60)
expect(left, "window: quit returns to the dancer select, the screen is " .. state().screen)
log("dview: done")
quit()

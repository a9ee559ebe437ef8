-- Pointer and touch under --touch-sim: the script's touches are the mouse's left button, which the
-- platform turns into a finger (with TARN_POINTER_MOUSE set the run is a plain mouse's, and ends
-- before the level select, where only touch shows the controls). On the title a drag of 7 units is no click and one of 6 is START;
-- on the practice dancer select a swipe of 23 units left of the list moves nothing, one of 24 moves
-- the cursor by one and one back returns it; on the level select the touch controls show and the
-- right of their d-pad raises the level by one.

local function reach(name, frames, why)
  local ok = wait_until(function(s) return s.screen == name end, frames or 600)
  expect(ok, (why or name) .. ": the screen is " .. state().screen)
  return ok
end

local function tap(button, frames)
  press(button)
  wait(frames or 2)
end

-- A finger down at (x, y), moved by (dx, dy) and lifted there.
local function drag(x, y, dx, dy)
  touch(x, y)
  wait(2)
  touch(x + dx, y + dy)
  wait(2)
  lift()
  wait(4)
end

local function slot() return state().select and state().select.slot or -1 end

wait(30)
reach("title")

-- With TARN_TOUCH_EDIT the layout editor opens over the title, the controls covering the window:
-- its done button, found from the overlay's place and the layout numbers (edge 12, buttons 20
-- high), closes it, and that finger's lift is no click on the title; the next tap is.
if env("TARN_POINTER_EDIT") then
  local r = state().touch.screen
  expect(r ~= nil, "editor: the controls cover the window")
  if not r then quit() end
  local scale = r.h / 256
  local width = math.floor(r.w / scale + 0.5)
  local edge, button_h, t = 12, 20, 92
  if width - 2 * edge < edge + 184 then t = (width - 3 * edge) // 2 end
  local right = (width - edge - 2 * t) // 2 + t + edge
  local row2 = edge // 2 + button_h + edge // 2
  local x, y = r.x + (right + t / 2) * scale, r.y + (row2 + button_h / 2) * scale
  touch(x, y)
  wait(3)
  lift()
  wait(30)
  expect(state().screen == "title", "editor: the finger that closed it clicks nothing")
  touch(x, y)
  wait(3)
  lift()
  reach("menu main", 200, "editor: the next tap is START")
  log("pointer: done (editor)")
  quit()
end

drag(256, 140, 0, 7)
wait(30)
expect(state().screen == "title", "title: a drag of 7 units is no click")
drag(256, 140, 0, 6)
if not reach("menu main", 200, "title: a drag of 6 units is a click") then quit() end
wait(120)

-- The main menu's practice row (ladder, versus, practice, ...).
for _ = 1, 2 do tap("down", 4) end
tap("cross", 4)
if not reach("select", 300) then quit() end
wait(90)
local first = slot()
drag(100, 120, -23, 0)
wait(10)
expect(slot() == first, "select: a swipe of 23 units moves nothing (" .. first .. " became " .. slot() .. ")")
drag(100, 120, -24, 0)
wait(10)
local second = slot()
expect(second ~= first, "select: a swipe of 24 units moves the cursor")
log("pointer: the swipe moved the select from slot", first, "to", second)
drag(100, 120, 24, 0)
wait(10)
expect(slot() == first, "select: the swipe back returns to slot " .. first .. ", not " .. slot())

if env("TARN_POINTER_MOUSE") then
  log("pointer: done (mouse)")
  quit()
end

-- Into the level select.
local left = wait_until(function(s)
  if s.screen ~= "select" then return true end
  if s.loop % 30 == 0 then press("cross") end
  return false
end, 900)
expect(left, "select: the dancer chosen")
reach("battle", 600, "practice: the round")
wait(10)
local function level()
  local s = state()
  return s.battle and s.battle.players[1].level or -1
end
expect(level() == 0, "level select: starts at 0, not " .. level())
local pad
local shown = wait_until(function(s)
  for _, b in ipairs(s.touch) do
    if b.name == "dpad" then pad = b end
  end
  return s.touch.shown and pad ~= nil
end, 60)
expect(shown, "level select: the touch controls show")
if pad then
  touch(pad.x + pad.w - 6, pad.y + pad.h // 2)
  wait(3)
  lift()
  wait(4)
  expect(level() == 1, "level select: the d-pad's right gives 1, not " .. level())
end
log("pointer: done")
quit()

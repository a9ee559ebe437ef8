-- A battle frozen from the console: the frame of the moment stands as the still with the DEBUG
-- FREEZE overlay while the tick stands, three steps move the battle three ticks and freeze it
-- again, and resume lets it run. The pictures go into the folder TARN_SHOTS names: "before" is the
-- last frame drawn before the freeze, "still" and "still_later" what frozen turns present,
-- "hud_off" and "hud_on" the stills after the console's HUD switch went off and on again.

local shots = env("TARN_SHOTS") or "."

local function tick()
  local s = state()
  return s.battle and s.battle.tick or -1
end

expect(wait_until(function(s) return s.battle and s.battle.tick >= 30 end, 1500), "the round runs")
-- The shot is written by the next turn, after it draws; the pause it asks for takes the turn after.
shot(shots .. "/before.png")
wait(1)
console("pause")
wait(2)
local t0 = tick()
wait(40)
expect(tick() == t0, "frozen: the tick stands at " .. t0 .. ", now " .. tick())
shot(shots .. "/still.png")
-- The still stands: the same picture 35 turns later.
wait(35)
shot(shots .. "/still_later.png")
-- A view switch changed while frozen draws the battle again: without the HUD, then with it.
wait(1)
console("hud off")
wait(3)
shot(shots .. "/hud_off.png")
wait(1)
console("hud on")
wait(3)
shot(shots .. "/hud_on.png")
expect(tick() == t0, "still frozen at " .. t0 .. ", now " .. tick())
wait(1)
console("step 3")
wait(10)
local t1 = tick()
expect(t1 == t0 + 3, "three steps: from " .. t0 .. " to " .. t1)
wait(40)
expect(tick() == t1, "frozen again at " .. t1 .. ", now " .. tick())
console("resume")
expect(wait_until(function(s) return s.battle.tick > t1 + 10 end, 600), "resumed")
log("freeze: done", t0, t1)
quit()

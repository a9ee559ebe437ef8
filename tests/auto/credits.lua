-- The credits roll that --credits opens: its screen at once, a picture of it after 150 more
-- ticks when TARN_SHOTS names a folder, then cross skips it and the title comes back.

local shots = env("TARN_SHOTS")

local function reach(name, frames, why)
  local ok = wait_until(function(s) return s.screen == name end, frames or 600)
  expect(ok, (why or name) .. ": the screen is " .. state().screen)
  return ok
end

expect(state().screen == "credits", "boot: the credits first, not " .. state().screen)
wait(150)
expect(state().screen == "credits", "the roll goes on by itself")
if shots then
  shot(shots .. "/credits.png")
  wait()
end
press("cross")
reach("title", 60, "cross skips the roll")
log("credits: done")
quit()

-- A fixed attack effect for the battle's figure tests and pictures. It runs from the moment it is
-- made and draws, in this order:
--   1. an opaque screen quad of the figure sheet (texels 0..63), depth 40;
--   2. a half-bright additive screen quad (palette row 1, blend 1), depth 60;
--   3. an untextured world quad 400 units wide at the stage's centre, 600 up, that moves 8 units
--      in x with every tick of the frame hook (so look-ahead copies differ from the current one);
--   4. one band copied from the last frame's picture: rows 100..107 at the projection of the
--      stage's centre, 64 pixels wide.
-- Install it as an engine script (for example "fx_fixed.lua") and name it in a dancer's
-- attack_effect.
local M = {}

function M.init(self, ctx)
  self.t = 0
  self.quads = tarn.draw.quads(3, {floor1 = true})
  tarn.draw.quad_screen(self.quads, 1, 40, 40, 104, 40, 40, 104, 104, 104, 0, 63, 0, 63, 128, 0, -1, 40)
  tarn.draw.quad_screen(self.quads, 2, 120, 40, 184, 40, 120, 104, 184, 104, 0, 63, 0, 63, 64, 1, 1, 60)
  self.ripple = tarn.draw.ripples(1, {rows = {100, 107, 8}, width = {64, 0}, shift = {1, 0}, right = 511})
  tarn.draw.ripple(self.ripple, 1, 0, -600, 0, 0, 0)
  M.place(self)
end

function M.place(self)
  local x = self.t * 8
  tarn.draw.quad(self.quads, 3, x - 200, -800, 0, x + 200, -800, 0, x - 200, -400, 0, x + 200, -400, 0,
                 0, 0, 0, 0, 200, 0, -1, true)
end

function M.frame(self, ctx, tick)
  self.t = self.t + tick
  M.place(self)
end

function M.event(self, ctx, a, b) return -1 end

function M.active(self) return true end

return M

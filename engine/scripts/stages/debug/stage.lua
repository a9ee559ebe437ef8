-- The built-in DEBUG stage: a stage of its own that needs nothing from the disc. Its mesh is made
-- here from plain shapes (a chequered floor, four pillars, a back wall with a sunset shade), its
-- song is made from its chart, and two camera paths sweep round the floor. The engine falls back
-- to it when a round's own stage cannot be loaded.
--
-- Units are the world's: y grows upward (the battle's view puts +y at the top of the frame), so
-- heights are positive and the floor lies at y = 0; the dancers stand near the origin, some 300
-- units either side of it, and are some 800 units tall.

local FLOOR_TILES = 8      -- tiles along each side
local TILE = 256           -- tile size
local PILLAR = 120         -- pillar width
local PILLAR_HEIGHT = 1400

-- Corners a, b, c, d are given clockwise as seen from the side the face shows; the face lists
-- them the other way round (counter-clockwise), per-corner colours with them.
local function quad(a, b, c, d, face)
  face[1], face[2], face[3], face[4] = a, d, c, b
  local k = face.colours
  if k then face.colours = { k[1], k[4], k[3], k[2] } end
  return face
end

-- A box from (x0, y0, z0) to (x1, y1, z1) with its top at y0, its four sides and its top, lit
-- through their normals.
local function box(faces, x0, y0, z0, x1, y1, z1, rgb)
  local sides = {
    { {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}, n = {0, 0, -1} },
    { {x1, y1, z1}, {x0, y1, z1}, {x0, y0, z1}, {x1, y0, z1}, n = {0, 0, 1} },
    { {x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, n = {-1, 0, 0} },
    { {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, {x1, y0, z0}, n = {1, 0, 0} },
    { {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, n = {0, 1, 0} },
  }
  for _, s in ipairs(sides) do
    faces[#faces + 1] = quad(s[1], s[2], s[3], s[4], { rgb = rgb, normal = s.n })
  end
end

local function geometry(tarn)
  local faces = {}
  local half = FLOOR_TILES * TILE / 2
  for i = 0, FLOOR_TILES - 1 do
    for j = 0, FLOOR_TILES - 1 do
      local x0, z0 = -half + i * TILE, -half + j * TILE
      local x1, z1 = x0 + TILE, z0 + TILE
      local light = (i + j) % 2 == 0
      faces[#faces + 1] = quad({x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1}, {
        rgb = light and {150, 146, 132} or {70, 76, 92},
        floor = true,
      })
    end
  end
  local p = PILLAR / 2
  for _, at in ipairs({ {-1, -1}, {1, -1}, {-1, 1}, {1, 1} }) do
    local x, z = at[1] * (half + 160), at[2] * (half - 200)
    box(faces, x - p, PILLAR_HEIGHT, z - p, x + p, 0, z + p, {176, 120, 64})
  end
  local far = half + 420
  faces[#faces + 1] = quad({-far - 600, 1800, far}, {far + 600, 1800, far}, {far + 600, 0, far}, {-far - 600, 0, far}, {
    colours = { {40, 30, 90}, {40, 30, 90}, {230, 120, 60}, {230, 120, 60} },
    double = true,
  })
  return { faces = faces }
end

return {
  name = "DEBUG",
  data = "debug.bdat",
  music = "@chart",
  geometry = geometry,
  camera = {
    { records = { {-1400, 700, -1900, 0, 320, 0}, {0, 800, -2300, 0, 320, 0}, {1400, 700, -1900, 0, 320, 0} } },
    { records = { {900, 300, -1200, 0, 400, 0}, {0, 1300, -1500, 0, 300, 0}, {-900, 300, -1200, 0, 400, 0} } },
  },
}

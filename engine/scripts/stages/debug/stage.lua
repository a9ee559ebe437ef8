-- The built-in DEBUG stage: a stage of its own that needs nothing from the disc. Its mesh is made
-- here from plain shapes (a chequered floor, four pillars, a back wall with a sunset shade), its
-- song is made from its chart, and two camera paths sweep round the floor. The engine falls back
-- to it when a round's own stage cannot be loaded.
--
-- Units are the world's: y grows upward (the battle's view puts +y at the top of the frame), so
-- heights are positive and the floor lies at y = 0; the dancers stand near the origin, some 300
-- units either side of it, and are some 800 to 1000 units tall.

local FLOOR_TILES = 8      -- tiles along each side
local TILE = 384           -- tile size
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
  -- Four walls round the floor with a sunset shade, warm at the foot and dark at the top, each
  -- showing its inner side only: a camera outside the room looks through the near wall at the
  -- far one. Panels of a few hundred units keep the painter's order right beside the pillars.
  local far = half + 420
  local ROWS, COLUMNS, HEIGHT = 4, 8, 1800
  local function shade(r)
    local t = r / ROWS
    return {math.floor(230 - 190 * t), math.floor(120 - 90 * t), math.floor(60 + 30 * t)}
  end
  for k = 0, 3 do
    local c, s = ({1, 0, -1, 0})[k + 1], ({0, 1, 0, -1})[k + 1]
    local function at(x, y, z) return {c * x + s * z, y, c * z - s * x} end
    local width = (2 * far) / COLUMNS
    for col = 0, COLUMNS - 1 do
      for r = 0, ROWS - 1 do
        local x0, x1 = -far + col * width, -far + (col + 1) * width
        local y0, y1 = r * HEIGHT / ROWS, (r + 1) * HEIGHT / ROWS
        local low, high = shade(r), shade(r + 1)
        faces[#faces + 1] = quad(at(x0, y1, far), at(x0, y0, far), at(x1, y0, far), at(x1, y1, far), {
          colours = { high, low, low, high },
        })
      end
    end
  end
  return { faces = faces }
end

return {
  name = "DEBUG",
  data = "debug.bdat",
  music = "@chart",
  geometry = geometry,
  camera = {
    { records = { {-1800, 800, -2500, 0, 400, 0}, {0, 900, -3000, 0, 400, 0}, {1800, 800, -2500, 0, 400, 0} } },
    { records = { {1350, 450, -1800, 0, 450, 0}, {0, 1600, -2250, 0, 400, 0}, {-1350, 450, -1800, 0, 450, 0} } },
  },
}

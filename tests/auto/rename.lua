-- The saves screen in the disc-art look: a new game in slot 3, renamed "AB" through the name-entry
-- grid by keys (cross on A, right, cross on B, START to the finish button and START again, yes),
-- then renamed "ABC" by pointer clicks on the grid's regions (the key C, the finish button, the
-- question's yes). The list's rows and the grid answer to the pointer only when the art look drew
-- them, so their regions are looked for first.

local function reach(name, frames, why)
  local ok = wait_until(function(s) return s.screen == name end, frames or 600)
  expect(ok, (why or name) .. ": the screen is " .. state().screen)
  return ok
end

local function tap(button, frames)
  press(button)
  wait(frames or 3)
end

-- The last frame's list region with the index (kind 4), or nil.
local function region(index)
  for _, h in ipairs(state().hits) do
    if h.kind == 4 and h.index == index then return h end
  end
  return nil
end

local function click(index, what)
  local h = wait_until(function() return region(index) ~= nil end, 30) and region(index)
  if not expect(h, what .. ": no region " .. index .. " on the screen") then return false end
  touch(h.x + h.w // 2, h.y + h.h // 2)
  wait(2)
  lift()
  wait(4)
  return true
end

wait(30)
reach("title")
wait(120)
tap("start", 1)
reach("menu main", 200, "menu")
wait(120)
for _ = 1, 3 do tap("down", 4) end
tap("cross", 4)
reach("menu options", 200)
wait(120)
for _ = 1, 4 do tap("down", 4) end
tap("cross", 4)
reach("saves", 200)
wait(10)
-- The list in the art look: its six rows answer to the pointer.
expect(region(5) ~= nil, "saves: the list's rows have no pointer regions (not drawn in the art look)")

-- Slot 3 (empty): its action menu (new game first), new game; then its action menu again, now a
-- used and current slot's (rename first).
tap("down")
tap("down")
tap("cross")
tap("cross")
tap("cross")
tap("cross")
-- The grid by keys.
wait(4)
expect(region(42) ~= nil, "rename: the grid's finish button has no region (no name-entry grid)")
tap("cross")
tap("right")
tap("cross")
tap("start")
tap("start")
tap("down")
tap("cross")
wait(10)
log("rename: keys done")

-- The grid by pointer: rename is where the menu cursor stands.
tap("cross")
wait(4)
click(2, "rename: the key C")
click(42, "rename: the finish button")
click(2, "rename: the question's yes")
wait(10)
log("rename: pointer done")
tap("circle")
tap("circle")
reach("menu options", 120, "saves: back to the options")
quit()

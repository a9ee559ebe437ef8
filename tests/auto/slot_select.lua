-- The ladder's dancer select after a start: its list shows each dancer open or locked as the
-- current slot's records say. TARN_SELECT_OPEN and TARN_SELECT_LOCKED name the roster codes,
-- separated by spaces, that the list must show open and locked.

local function codes(name)
  local out = {}
  for code in (env(name) or ""):gmatch("%S+") do out[#out + 1] = code end
  return out
end

local function reach(name, frames)
  local ok = wait_until(function(s) return s.screen == name end, frames or 600)
  expect(ok, name .. ": the screen is " .. state().screen)
  return ok
end

if reach("title") then
  wait(30)
  press("start")
  wait(2)
end
if reach("menu main", 300) then
  -- A menu list takes its presses once its rows have slid in and settled.
  wait(120)
  expect(state().menu.cursor == 1, "menu: the cursor on the ladder")
  press("cross")
  wait(2)
end
if reach("select", 300) then
  wait(60)
  local rows = state().select.rows
  local shown = {}
  for _, r in ipairs(rows) do
    shown[r.code] = r
    log("select: row " .. r.code .. (r.open and " open" or " locked"))
  end
  for _, code in ipairs(codes("TARN_SELECT_OPEN")) do
    expect(shown[code] and shown[code].open, "select: " .. code .. " shows open")
  end
  for _, code in ipairs(codes("TARN_SELECT_LOCKED")) do
    expect(shown[code] and not shown[code].open, "select: " .. code .. " shows locked")
  end
end
log("slot select: done")
quit()

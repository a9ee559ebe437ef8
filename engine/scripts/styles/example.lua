-- An example row style for list screens: each row on a dark pill, the label on the left, the value
-- (or the current choice) on the right, sliders as a thin bar. A menu look names it with
-- style = "example"; rows it does not draw (false) keep the built-in look.
local ui = tarn.ui
local M = {gap = 2}

-- Value rows take two lines when the list is too narrow for label and value side by side.
function M.units(t)
  if t.label_w + t.value_w + 24 > t.span then return 2 end
  return 1
end

local function plate(row)
  local h = row.pitch * row.units - 2
  ui.pill(row.x0, row.y, row.x1 - row.x0, h, row.selected and 0x283c68 or 0x101830)
  ui.tap_row(row.x0, row.y, row.x1, row.y + h)
end

local function label(row)
  local ink = row.enabled and (row.selected and 0 or 1) or 4
  local text = ui.fit(row.label or "", row.x1 - row.x0 - 16, 2)
  ui.text(text, row.x0 + 8, row.y + 3, 2, ink)
  return ink
end

function M.heading(row)
  ui.section(row.x0, row.y, row.x1 - row.x0, 80)
  local text = ui.fit(row.label or "", row.x1 - row.x0 - 16, 2)
  ui.text(text, (row.x0 + row.x1 - ui.width(text, 2)) // 2, row.y + 3, 2, 0)
end

function M.value(row)
  plate(row)
  local ink = label(row)
  if row.value then
    local v = ui.fit(row.value, (row.x1 - row.x0) // 2, 1)
    local y = row.units > 1 and row.y + row.pitch + 3 or row.y + 4
    ui.text(v, row.x1 - 8 - ui.width(v, 1), y, 1, ink)
  end
end

M.choices = M.value
M.button = M.value

function M.slider(row)
  plate(row)
  label(row)
  local w = (row.x1 - row.x0) // 3
  local x, y = row.x1 - 8 - w, row.y + row.pitch // 2
  ui.fill(x, y - 1, w, 3, 0x303030)
  ui.fill(x, y - 1, row.permille * w // 1000, 3, row.selected and 0xffff00 or 0xa0a000)
  ui.tap_slider(x, w, y - 6, y + 6, 6)
end

-- Pictures and legends keep the built-in look.
function M.pick() return false end
function M.legend() return false end

return M

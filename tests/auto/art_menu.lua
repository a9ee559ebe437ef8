-- The main menu in the disc-art look in another language than English, where the menu's words
-- never come from the art font: the heading and the five rows are cut from the language's menu
-- sheet. At rest, each heading and row text of the UI record goes to the log as
-- "menu: ROLE ROW X0 Y0 X1 Y1 TEXT", the state's bottom of the last row as "menu: last_y Y", and
-- a picture is taken when TARN_SHOTS names a folder.

local shots = env("TARN_SHOTS")

local function reach(name, frames)
  local ok = wait_until(function(s) return s.screen == name end, frames or 600)
  expect(ok, name .. ": the screen is " .. state().screen)
  return ok
end

wait(30)
if reach("title") then
  wait(120)
  press("start")
  wait(2)
end
if reach("menu main", 300) then
  -- The header and rows slide in, then settle.
  wait(160)
  expect(state().menu.cursor == 1, "menu: the cursor on the first row")
  for _, n in ipairs(ui()) do
    if n.role == "menu.row" or n.role == "menu.title" then
      log(string.format("menu: %s %d %d %d %d %d %s", n.role, n.row, n.x0, n.y0, n.x1, n.y1, n.text))
    end
  end
  log(string.format("menu: last_y %d", state().menu.last_y))
  if shots then
    shot(shots .. "/menu_sheet.png")
    wait()
  end
end
log("art menu: done")
quit()

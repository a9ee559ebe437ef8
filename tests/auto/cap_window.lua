-- The help button's key cap and the quit window over it, in the disc-art look: the main menu at
-- rest, then its quit question, then the menu again. For each, the frame's sizes and the boxes of
-- the key caps and the window's pieces go to the log as "frame NAME W H PIXEL_W PIXEL_H" and
-- "box NAME KIND ROLE X0 Y0 X1 Y1" lines (drawing-space coordinates, ends exclusive), and a
-- picture NAME.png goes to the folder TARN_SHOTS names.

local shots = env("TARN_SHOTS")

local function reach(name, frames, why)
  local ok = wait_until(function(s) return s.screen == name end, frames or 600)
  expect(ok, (why or name) .. ": the screen is " .. state().screen)
  return ok
end

local wanted = {["help.button"] = true, ["pause.window"] = true, ["pause.words"] = true, ["pause.cursor"] = true}

local function look(name)
  local f = state().frame
  log(string.format("frame %s %d %d %d %d", name, f.w, f.h, f.pixel_w, f.pixel_h))
  for _, n in ipairs(ui("all")) do
    if wanted[n.role] or n.kind == "icon" then
      log(string.format("box %s %s %s %d %d %d %d", name, n.kind, n.role, n.x0, n.y0, n.x1, n.y1))
    end
  end
  shot(shots .. "/" .. name .. ".png")
  wait()
end

wait(30)
reach("title")
wait(60)
press("start")
reach("menu main", 200, "menu")
wait(120)
look("closed")
-- ESCAPE asks whether to quit.
key("\27")
wait(30)
expect(state().screen:sub(1, 4) == "quit", "menu: escape asks to quit")
look("open")
-- Circle says no: the menu again, the window gone.
press("circle")
reach("menu main", 30, "quit: no returns to the menu")
wait(30)
look("again")
log("caps: done")
quit()

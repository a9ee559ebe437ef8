-- A touch device's first start without game data, and its start again after the import. The same
-- script runs in both: while the import's notice shows, each new line of it is logged as
-- "import: TEXT" and the run is left to the restart; a run whose front end shows no notice for a
-- while waits for the title, logs its texts as "ui: title: TEXT" and quits.

local seen = {}
local quiet = 0
for _ = 1, 6000 do
  local notice = false
  for _, n in ipairs(ui()) do
    if n.role == "notice" then
      notice = true
      if not seen[n.text] then
        seen[n.text] = true
        log("import: " .. n.text)
      end
    end
  end
  quiet = notice and 0 or quiet + 1
  if quiet >= 120 and state().screen == "title" then
    -- The title's prompt blinks: its texts are read from a frame that shows them.
    local texts = ui()
    for _ = 1, 120 do
      if #texts > 0 then break end
      wait(1)
      texts = ui()
    end
    for _, n in ipairs(texts) do log("ui: title: " .. n.text) end
    log("touch import: at the title")
    quit()
  end
  wait(1)
end
expect(false, "touch import: neither the import's restart nor the title; the screen is " .. state().screen)
quit()

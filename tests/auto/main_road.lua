-- The main road of the game, screen by screen: title, menu, the saves screen (a new game in slot
-- 2), the ladder's dancer select, the battle under autoplay, its result and back to the menu.
-- Each step waits for its screen, expects it by name and state, and takes a picture of it when
-- TARN_SHOTS names a folder.

local shots = env("TARN_SHOTS")

-- The picture is taken after the frame is drawn: the frame carries nothing else.
-- With TARN_UI_WORDS set, the texts of the last frame drawn, as the UI record holds them, go to the
-- log as "ui: NAME: TEXT" lines, and "ui: NAME" once with none.
local ui_words = env("TARN_UI_WORDS")
local function words_of(name, settling)
  if not ui_words then return end
  local texts = ui()
  -- A screen whose words come in after it opens (the select's rows slide in, and on a loaded
  -- machine at normal speed a turn may still show none) is read from its first frame with words.
  for _ = 1, settling and 60 or 0 do
    if #texts > 0 then break end
    wait(1)
    texts = ui()
  end
  if #texts == 0 then log("ui: " .. name) end
  for _, n in ipairs(texts) do log("ui: " .. name .. ": " .. n.text) end
end

local function shot_of(name, settling)
  words_of(name, settling)
  if shots then
    shot(shots .. "/" .. name .. ".png")
    wait()
  end
end

local function reach(name, frames, why)
  local ok = wait_until(function(s) return s.screen == name end, frames or 600)
  expect(ok, (why or name) .. ": the screen is " .. state().screen)
  return ok
end

local function tap(button, frames)
  press(button)
  wait(frames or 2)
end

-- A menu list takes its presses once its rows have slid in and settled.
local function settle()
  wait(120)
end

-- Boot and title.
expect(state().screen == "title", "boot: the title first")
wait(30)
reach("title")
shot_of("title")
-- ESCAPE on the title asks whether to quit; circle says no.
key("\27")
wait(2)
expect(state().screen == "quit", "title: escape asks to quit")
wait(2)
words_of("quit_title")
tap("circle", 4)
reach("title", 10, "quit: no returns to the title")
tap("start", 1)

-- Main menu: its rows are ladder, versus, practice, option, dance view.
reach("menu main", 200, "menu")
settle()
expect(state().menu.cursor == 1, "menu: the cursor on the ladder")
shot_of("menu")
if env("TARN_ROAD_SHORT") then
  log("road: done (short)")
  quit()
end

-- Options, then saves: a new game in slot 2.
for _ = 1, 3 do tap("down", 4) end
expect(state().menu.cursor == 4, "menu: the cursor on the options")
tap("cross", 4)
reach("menu options", 200)
settle()
words_of("options")
for _ = 1, 4 do tap("down", 4) end
tap("cross", 4)
reach("saves", 200)
shot_of("saves")
-- Slot 2, its action menu (an empty slot offers new game first), new game, then leave.
for _ = 1, 2 do tap("down", 2) end
tap("cross", 2)
tap("cross", 2)
tap("circle", 2)
reach("menu options", 60, "saves: back to the options")
tap("circle", 4)
reach("menu main", 200, "options: back to the main menu")
settle()

-- The ladder: up to its row, then the dancer select.
for _ = 1, 3 do tap("up", 4) end
expect(state().menu.cursor == 1, "menu: back on the ladder")
tap("cross", 4)
reach("select", 300)
-- Its rows slide in first.
wait(60)
shot_of("select", true)
-- The select takes its presses once its curtains have opened: cross until it leaves.
local left = wait_until(function(s)
  if s.screen ~= "select" then return true end
  if s.loop % 30 == 0 then press("cross") end
  return false
end, 900)
expect(left, "select: the dancer chosen")

-- The battle under autoplay, to its result.
reach("battle", 600)
wait(60)
shot_of("battle")
-- ESCAPE in play pauses; retry starts the round again.
key("\27")
wait(2)
expect(state().screen == "pause", "battle: escape pauses")
wait(30)
shot_of("pause")
tap("cross", 4)
reach("battle", 10, "pause: retry returns to the battle")
expect(state().battle.tick < 30, "pause: retry starts the round again")
-- TARN_ROAD_MID lists battle ticks ("400,700"): the round is looked at again as its clock reaches
-- each, in pictures battle_mid1, battle_mid2 and so on.
local mids = 0
for tick in string.gmatch(env("TARN_ROAD_MID") or "", "%d+") do
  local t = tonumber(tick)
  local there = wait_until(function(s) return s.battle and s.battle.tick >= t end, 40000)
  expect(there, "battle: the clock reaches tick " .. t)
  mids = mids + 1
  shot_of("battle_mid" .. mids)
end
local done = wait_until(function(s)
  if s.battle and s.loop % 600 == 0 then log("road: battle tick", s.battle.tick, "phase", s.battle.phase) end
  return s.battle and s.battle.phase >= 2
end, 40000)
expect(done, "battle: the round reached its result")
local b = state().battle
if b then
  log("road: result", b.result, "scores", b.players[1].score, b.players[2].score, "tick", b.tick)
  expect(b.players[1].score > 0, "battle: the human side scored")
end
shot_of("result")

-- Once the result is ready (the round counted in the slot), ESCAPE opens the end prompt
-- (continue, retry, quit); its quit row leaves the battle for the main menu.
expect(wait_until(function(s) return s.battle and s.battle.phase == 3 end, 2000), "result: the round is done")
key("\27")
wait(2)
expect(state().screen == "end_prompt", "result: escape opens the end prompt")
shot_of("end_prompt")
wait(30)
tap("down", 2)
tap("down", 2)
tap("cross", 4)
reach("menu main", 200, "end prompt: quit returns to the menu")
settle()
expect(state().menu.cursor == 1, "menu: the cursor on the ladder again")
shot_of("menu_again")
log("road: done")
quit()

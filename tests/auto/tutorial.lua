-- The tutorial from the menu's practice row: the lessons' pages in their order, the duel's attack
-- after the seed's count of confirms, the dodge page that only its face button closes, and the
-- attack page until the attack goes out. Autoplay plays the dancer's moves; the script closes the
-- pages.
-- Pictures go to TARN_SHOTS when it names a folder.

local shots = env("TARN_SHOTS")

local function shot_of(name)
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

local function tut() return state().tutorial or {} end

-- A line every 1000 frames while a step waits, to see where a long wait stands.
local function progress(s)
  if s.loop % 1000 == 0 and s.tutorial then
    log("tutorial: loop", s.loop, "part", s.tutorial.part, "page", s.tutorial.page, "tick", s.battle and s.battle.tick)
  end
end

-- Waits for a page fully shown (its fade at 15), the tutorial's view then.
local function page_up(page, frames, why)
  local ok = wait_until(function(s)
    progress(s)
    return s.tutorial and s.tutorial.page == page and s.tutorial.fade == 15
  end, frames or 3000)
  log("tutorial: page", page, "at loop", state().loop)
  expect(ok, (why or ("page " .. page)) .. ": the page is " .. tostring(tut().page) .. " in part " .. tostring(tut().part))
  return ok
end

-- Closes the page with cross; the pages seen on each frame until it has gone or changed.
local function close(page)
  press("cross")
  local seen = {}
  wait_until(function(s)
    local p = s.tutorial and s.tutorial.page or -1
    seen[#seen + 1] = p
    return p ~= page
  end, 60)
  return seen
end

-- The menu's practice row, the select in its tutorial mode, the roulette and the round.
wait(30)
reach("title")
tap("start", 1)
reach("menu main", 200, "menu")
wait(120)
tap("down", 4)
tap("down", 4)
expect(state().menu.cursor == 3, "menu: the cursor on practice")
tap("cross", 4)
reach("select", 300)
local tutorial_on = wait_until(function(s)
  if s.select and s.select.tutorial then return true end
  if s.loop % 30 == 0 then press("l1") end
  return false
end, 900)
expect(tutorial_on, "select: L1 switches to the tutorial")
local left = wait_until(function(s)
  if s.screen ~= "select" then return true end
  if s.loop % 30 == 0 then press("cross") end
  return false
end, 1500)
expect(left, "select: the roulette chose the partner")

-- Page 0 a bar before the first beat.
page_up(0, 3000, "tutorial: page 0")
expect(tut().part == 1 and tut().hud == 1, "page 0: part 1 with the beat bar alone")
-- The explaining camera eases in over 0.9 s of the clock; the page stays up meanwhile.
wait(300)
expect(tut().page == 0, "page 0: stays up until it is closed")
shot_of("page0")
local seen = close(0)
expect(seen[#seen] == -1, "page 0: closed")

-- The Freeze: closing page 1 brings page 2 at once.
page_up(1, 30000, "the Freeze page")
seen = close(1)
local direct = true
for _, p in ipairs(seen) do if p ~= 1 and p ~= 2 then direct = false end end
expect(direct and seen[#seen] == 2, "page 1: page 2 follows at once")
page_up(2, 60)
expect(tut().hud & 2 ~= 0, "page 2: the gauge shows")
shot_of("page2")
close(2)
-- Page 3 only when the lesson shows it: the second row for more than 11 ticks.
local gap = 0
wait_until(function(s)
  if s.tutorial and s.tutorial.page == 3 then return true end
  gap = gap + 1
  return false
end, 30000)
expect(tut().page == 3, "the second bar's page")
expect(tut().part == 4 and gap >= 12, "page 3: shown by its lesson after " .. gap .. " frames")
page_up(3, 60)
close(3)

-- Attacks, the opponent and the real battle.
page_up(4, 30000, "the attacks page")
close(4)
page_up(5, 60, "the opponent's page")
expect(tut().hud & 8 ~= 0, "page 5: the opponent's display shows")
close(5)
page_up(6, 60, "the real battle page")
close(6)

-- The duel: the partner's attack comes after (seed / 16 mod 3 | 4) - 1 confirms. The front end's
-- tutorial is the run's first battle: seed 12345 + 7.
local seed = 12352
local wanted = ((seed // 16) % 3 | 4) - 1
local duel = wait_until(function(s) return s.tutorial and s.tutorial.part == 8 end, 600)
expect(duel, "the duel begins")
local confirms = 0
wait_until(function(s)
  if s.battle and s.battle.gate ~= 0 then confirms = confirms + 1 end
  return not s.tutorial or s.tutorial.part ~= 8
end, 20000)
expect(tut().part == 9, "duel: the partner's attack is queued")
expect(confirms == wanted, "duel: the attack after " .. wanted .. " confirms, not " .. confirms)

-- The first face button that closes the page, trying each in turn; the ones before it leave it up.
local faces = {"circle", "triangle", "square", "cross"}
local function face_that_closes(page)
  for _, face in ipairs(faces) do
    press(face)
    wait(20)
    if tut().page ~= page then return face end
  end
  return nil
end

-- The dodge page closes only on the dodge's face (the synthetic dancers have none for it: then the
-- confirm, cross, stands in for it).
page_up(7, 20000, "the dodge page")
expect(tut().need == 1, "page 7: a dodge closes it")
shot_of("page7")
local dodge_face = face_that_closes(7)
expect(dodge_face ~= nil, "page 7: closed by the dodge's face")
log("tutorial: the dodge face is", dodge_face)

-- The attack page: it shows again while the attack has not gone out (a special or a refusal on
-- the bar); each time its face closes it.
page_up(8, 20000, "the attack page")
expect(tut().need == 2, "page 8: an attack closes it")
local attack_face = face_that_closes(8)
expect(attack_face ~= nil, "page 8: closed by the attack's face")
log("tutorial: the attack face is", attack_face)
local shows = 1
wait_until(function(s)
  local t = s.tutorial
  progress(s)
  if t and t.page == 8 and t.fade == 15 then
    if s.loop % 10 == 0 then press(attack_face) end
  elseif t and t.page == 8 and t.fade == 0 then
    shows = shows + 1
  end
  return not t or t.part >= 15
end, 20000)
log("tutorial: the attack page showed", shows, "times")
expect(tut().part >= 15, "the attack went out")
-- The solo lesson waits for the dancer's next turn of its own, which comes after the end of the
-- synthetic song's short chart: the script ends with the attack lessons.
log("tutorial: done")
quit()

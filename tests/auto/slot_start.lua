-- A battle asked for at start (--battle) over a slot with modifiers, with the saves screen asked
-- for too (--pick-slot): the battle request closes the saves screen, and the current slot's
-- modifiers hold from the first round: player 1's meter starts full and never moves (level 6),
-- the CPU never holds an attack.

console("cheat player_start")
console("cheat cpu_attacks")

local function playing(s)
  return s.battle and s.battle.phase == 0 and s.battle.beat >= 4
end

local ok = wait_until(playing, 2400)
expect(ok, "start: the round never played; the screen is " .. state().screen)
if ok then
  -- The first frame that breaks a rule is told, and the check ends there.
  for _ = 1, 120 do
    local s = state()
    local p1, cpu = s.battle.players[1], s.battle.players[2]
    if not (expect(s.screen == "battle", "round: the screen is " .. s.screen) and
            expect(p1.level == 6, "round: player 1's level is " .. p1.level) and
            expect(cpu.attacks == 0, "round: the CPU holds " .. cpu.attacks .. " attacks")) then
      break
    end
    wait(1)
  end
end
log("slot start: done")
quit()

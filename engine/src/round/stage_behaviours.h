// Stage behaviours per tick: the driver the battle calls once when a round is staged, once a game
// tick and, for a custom stage's node animation, once a drawn frame. A tick runs the stage
// scripts' tick-side hooks around the stage's light animation and decides, from a hash of the node
// pose overrides, whether an odd tick changed the stage, so that smooth stage motion knows which
// tick last moved it. Main thread, inside the battle's tick and frame.
#pragma once

struct tarn_setup;
struct tarn_battle;
struct tarn_gfx;

// Clears the round's override lists, light blending, wind and dancer offsets, then makes the
// round's script instances.
void tarn_stage_behaviours_init(tarn_setup *setup, tarn_battle *battle);
// One battle tick at the tick's stage tier.
void tarn_stage_behaviours_tick(tarn_setup *setup, tarn_battle *battle, tarn_gfx *gfx, int tier);
// The custom stage's node worlds at time t in game ticks (fractions allowed) into the scene's
// stage world table, or its use flag cleared when the stage has no usable node animation.
void tarn_stage_world_at(tarn_setup *setup, double t);

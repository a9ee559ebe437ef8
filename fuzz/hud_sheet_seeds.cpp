// Seeds for the HUD sheet: the kit's sheets spelling the engine's banner words and other words.
#include "writers/hud_sheet.h"
#include "writers/seeds.h"

int main(int argc, char **argv) {
    return tw::write_seeds(
        argc, argv,
        {tw::hud_sheet_make({"ROUND", "READY!", "DRAW", "GO!", "WINS!", "YOU LOSE", "GAME OVER", "CONTINUE?"}).tim(),
         tw::hud_sheet_make({"ZAP", "QUIZ?", "JAM", "VEX!", "OK", "NO WAY", "THE END", "MORE?"}).tim()});
}

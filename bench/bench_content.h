// A benchmark that loads content registers the script installers the program registers at start
// (the stage scripts' and the UI toolkit's functions), so its content states are the program's.
#pragma once
#include "round/stage_api.h"
#include "script/content_load.h"
#include "ui/ui_api.h"

[[maybe_unused]] static const int bench_installers =
    tarn_content_add_installer(tarn_stage_api_install) + tarn_content_add_installer(tarn_ui_api_install);

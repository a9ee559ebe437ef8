// Seeds for the automation scripts: the kit's freeze script cut to its calls without loops, and
// short scripts pressing, holding, typing, touching and checking the state.
#include <string>

#include "writers/seeds.h"

int main(int argc, char **argv) {
    return tw::write_text_seeds(
        argc, argv,
        {"local s = state()\nexpect(s.screen == 'title', 'on the title')\npress('cross')\nwait(2)\nhold('up')\nwait(1)\n"
         "release('up')\nkey('a')\ntype('hello')\nconsole('speed 2')\nshot('a.png')\nlog('done')\nquit()\n",
         "touch(10, 20)\nwait(1)\ntouch(30, 40)\nlift()\nlocal e = env('HOME')\nexpect(state().menu, 'a menu')\n",
         "expect(wait_until(function(s) return s.loop > 5 end, 20), 'five frames')\nexpect(false, 'fails')\n",
         "error('boom')\n", "press()\nwait(-1)\ntouch('x')\nstate(1, 2)\n"});
}

// Seeds for the disc mesh fuzzer: the kit's sample mesh of every node kind, and a three-node chain.
#include "writers/disc_mesh.h"
#include "writers/seeds.h"

int main(int argc, char **argv) {
    std::vector<tw::mesh_node> chain(3);
    chain[0].child = 1;
    chain[1].parent = 0;
    chain[1].sibling = 2;
    chain[1].rot = {0, 0, 1024};
    chain[2].parent = 0;
    chain[2].kind = 2;
    chain[2].reference = -2;
    return tw::write_seeds(argc, argv, {tw::disc_mesh_sample(), tw::disc_mesh(chain)});
}

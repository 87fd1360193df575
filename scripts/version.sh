#!/bin/sh
# Prints the version set in the CMake project: the one every program,
# resource and package takes. Run from anywhere; reads the tree it lives in.
exec sed -n 's/^project(Ostrevane VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt"

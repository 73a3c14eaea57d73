#pragma once

// Every header under tests/support/ starts here. Only the targets in this folder
// define the mark, so a product source that includes a fake fails to build.
#ifndef WELINOR_TEST_SUPPORT
#error "tests/support/ is for tests, fuzzers and benchmarks; product code cannot include it"
#endif

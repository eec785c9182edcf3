// The suite's entry. MIT licence: see LICENSE.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
	// Usage.EmptyArgumentVector runs this program with an empty argument
	// vector and NBDUMP_SAY_ARGC set, to learn what count the kernel hands over.
	if (std::getenv("NBDUMP_SAY_ARGC") != nullptr) {
		std::printf("%d", argc);
		return 0;
	}
	::testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}

// Random files of many sizes come out byte for byte. MIT licence: see LICENSE.
#include "harness.hpp"

#include <algorithm>
#include <random>

namespace {

// Copies seeded random contents through a regular file or a FIFO whose
// writer wrote everything and closed; the seed is given by NBDUMP_SEED or drawn.
void random_files(bool through_fifo)
{
	const char *given = std::getenv("NBDUMP_SEED");
	const std::uint64_t seed = given != nullptr ? std::stoull(given) : std::random_device{}();
	SCOPED_TRACE("NBDUMP_SEED=" + std::to_string(seed));
	std::mt19937_64 rng(seed);

	// Every chunk boundary up to 1 MiB, on it and a byte either side, and random sizes between.
	const size_t max = 1 << 20;
	std::vector<size_t> sizes;
	for (size_t k = 0; k * 4096 <= max; k++)
		for (size_t s : {k * 4096 - 1, k * 4096, k * 4096 + 1})
			if (s <= max)
				sizes.push_back(s);
	std::uniform_int_distribution<size_t> any(0, max);
	for (int i = 0; i < 100; i++)
		sizes.push_back(any(rng));
	std::shuffle(sizes.begin(), sizes.end(), rng);

	// Each file is a slice of one random pool, at a random offset.
	std::string pool(2 * max, '\0');
	for (size_t i = 0; i < pool.size(); i += 8) {
		auto word = rng();
		for (size_t j = 0; j < 8; j++)
			pool[i + j] = static_cast<char>(word >> (8 * j));
	}
	std::uniform_int_distribution<size_t> offset(0, max);

	nbt::TempDir dir;
	int failures = 0;
	for (size_t size : sizes) {
		auto content = pool.substr(offset(rng), size);
		nbt::Result r;
		if (through_fifo) {
			nbt::ClosedFifo fifo(dir, "fifo", content);
			r = nbt::nbdump({fifo.path()});
			unlink(fifo.path().c_str());
		} else {
			r = nbt::nbdump({dir.file("f", content)});
		}
		if (r.out != content || r.end != "exit 0" || !r.err.empty()) {
			ADD_FAILURE() << size << " bytes: got " << r.out.size() << " bytes, " << r.end
				      << ", stderr '" << r.err << "'";
			failures++;
		}
		ASSERT_LT(failures, 5) << "stopping early";
	}
}

TEST(Property, RandomRegularFiles)
{
	random_files(false);
}

TEST(Property, RandomFilesThroughAClosedFifo)
{
	random_files(true);
}

} // namespace

// What a test includes: the harness, which runs the built tool as a child
// and makes the files it reads, by concern. MIT licence: see LICENSE.
#pragma once

#include "harness/files.hpp"
#include "harness/probes.hpp"
#include "harness/process.hpp"
#include "harness/tool.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Console transcripts: each tests/scripts/*.txt file is a REPL session (the
// format is in support/transcript.h).
#include <filesystem>
#include <string>

#include "support/transcript.h"

namespace {

const std::filesystem::path script_dir = std::filesystem::path(VANTO_SOURCE_DIR) / "tests/scripts";

class Transcript : public testing::TestWithParam<std::string> {};

TEST_P(Transcript, OutputMatches) { test_support::check_transcript(script_dir / GetParam()); }

INSTANTIATE_TEST_SUITE_P(Scripts, Transcript, testing::ValuesIn(test_support::transcript_files(script_dir)),
                         test_support::transcript_test_name);

}  // namespace

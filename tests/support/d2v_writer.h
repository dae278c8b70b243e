// DGIndex project files (.d2v) for the tests, written from what FFmpeg's
// libraries report about the MPEG files (the byte position of the packet
// each picture starts in, the pictures' types and display flags), never from
// the project reader under test.
#pragma once

#include <string>
#include <vector>

namespace vomex::testing {

struct D2vWriting {
    int stream_type = 1;  // 0 elementary, 1 program, 2 transport stream
    int field_operation = 0;
    int frame_rate_num = 25;
    int frame_rate_den = 1;
    int crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
    // The names the file list shows; empty: the paths as given.
    std::vector<std::string> listed_names;
    bool crlf = false;          // DGIndex on Windows ends its lines with CR LF
    bool finished_line = true;  // DGIndex closes with a "FINISHED" line; D2VWitch does not
};

// Indexes the MPEG-1/2 video of `files`, read as one stream in their order.
// Returns the project's text, or an empty string when the files cannot be read.
std::string index_as_d2v(const std::vector<std::string>& files, const D2vWriting& writing);

}  // namespace vomex::testing

// The identifiers of the status window's controls. Only the application
// knows them: the encoder reports typed values, which the window model turns
// into these controls' texts.
#pragma once

namespace vomex {

// Control identifiers of the status window.
namespace control {

// Arguments passed: "x" when given, else "-".
inline constexpr int kArgIni = 1046;
inline constexpr int kArgInput = 1044;
inline constexpr int kArgOutput = 1045;
inline constexpr int kArgLog = 1056;
inline constexpr int kArgChapter = 1070;
inline constexpr int kArgBitrate = 1047;
inline constexpr int kArgMaxBitrate = 1048;
inline constexpr int kArgAspectRatio = 1049;
inline constexpr int kArgScene = 1052;
inline constexpr int kArgGop = 1071;
inline constexpr int kArgMatrix = 1058;
inline constexpr int kArgProfile = 1057;
inline constexpr int kArgFrames = 1072;
inline constexpr int kArgInterlaced = 1050;
inline constexpr int kArgFieldOrder = 1055;
inline constexpr int kArgDcPrec = 1067;
inline constexpr int kArgBias = 1066;

// Files and encoder settings, written once by the setup.
inline constexpr int kInputFile = 1011;
inline constexpr int kOutputFile = 1012;
inline constexpr int kBitrate = 1033;
inline constexpr int kMaxBitrate = 1032;
inline constexpr int kProfile = 1034;
inline constexpr int kAspect = 1035;
inline constexpr int kGop = 1036;
inline constexpr int kSceneChange = 1037;
inline constexpr int kVbvCheck = 1038;
inline constexpr int kMatrix = 1040;
inline constexpr int kDcPrec = 1041;
inline constexpr int kScan = 1043;
inline constexpr int kInterlaced = 1042;
inline constexpr int kFieldOrder = 1039;
inline constexpr int kBias = 1068;
inline constexpr int kChapters = 1069;

// Progress and statistics, written by the passes.
inline constexpr int kStatisticsTitle = 1018;
inline constexpr int kPassText = 1013;
inline constexpr int kFramesToEncode = 1059;
inline constexpr int kProgressBar = 1008;
inline constexpr int kProgressPercent = 1065;
inline constexpr int kFramesCoded = 1028;
inline constexpr int kIFrames = 1029;
inline constexpr int kPFrames = 1030;
inline constexpr int kBFrames = 1031;
inline constexpr int kCurrentFps = 1027;
inline constexpr int kAverageFps = 1061;
inline constexpr int kTimeLeft = 1019;
inline constexpr int kTimeUsed = 1020;
inline constexpr int kPass1Time = 1021;
inline constexpr int kPass2Time = 1023;
inline constexpr int kTotalTime = 1060;
inline constexpr int kCurrentBitrate = 1014;
inline constexpr int kMinimumBitrate = 1015;
inline constexpr int kMaximumBitrate = 1016;
inline constexpr int kAverageBitrate = 1017;
inline constexpr int kVbvUnderflows = 1024;
inline constexpr int kVbvFixed = 1025;
inline constexpr int kGopLength = 1062;
inline constexpr int kGopBFrames = 1063;
inline constexpr int kGopClosed = 1064;
inline constexpr int kStatusLine = 1053;

// Buttons and preview controls.
inline constexpr int kExitButton = 30001;
inline constexpr int kSuspendButton = 30002;
inline constexpr int kAboutButton = 30003;
inline constexpr int kPreviewOff = 1006;
inline constexpr int kPreviewOn = 1007;
inline constexpr int kZoomField = 1009;
inline constexpr int kZoomSpin = 1010;

// Added to the window's own controls: texts the views show beside the
// template's figures. Numbered apart from the template's identifiers.
// The job's state: "reading the input", "pass 1", "pass 2", "suspended",
// "finished" and the like.
inline constexpr int kJobState = 5001;
// Estimated time left for the whole job (every pass still to run), "hh:mm:ss".
inline constexpr int kJobTimeLeft = 5002;
// The last setup warning, whole; and every warning of the job, one a line.
inline constexpr int kLastWarning = 5003;
inline constexpr int kWarnings = 5004;
// The whole text of the last error, which the status line may cut.
inline constexpr int kFullMessage = 5005;
// The job's closing summary line.
inline constexpr int kSummary = 5006;
// Incremented each time a progress report is due (about once a second and
// at each pass's end): the plain view prints a progress line on it.
inline constexpr int kProgressTick = 5007;
// 1 while a countdown (an error's or the finished job's) is on screen: the
// terminal view then closes on any key.
inline constexpr int kCountdownOn = 5008;

// The cancel command (Esc).
inline constexpr int kCancel = 2;
// Not a control: a termination signal (SIGINT, SIGTERM, SIGHUP) asks the program to
// quit without the question.
inline constexpr int kTerminationSignal = -1;
// Not a control: the view's stream (standard error) has closed under it
// (EPIPE), so nobody sees the job any more; it quits like a signal.
inline constexpr int kStatusStreamClosed = -2;

}  // namespace control

}  // namespace vomex

// Every kind of bad input gets one clear line on stderr and a non-zero exit, and leaves no
// output file behind, complete-looking or partial.
#include "AudioFiles.h"
#include "HostProcess.h"
#include "SafeAudioFileWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Runs the host program as a separate process on a table of faulty command lines and files, and
// checks its exit status, its stderr and what it leaves on disk. For each row the fixture builds a
// scratch folder with two parts: `fixtures`, holding the faulty files, and `outputs`, where the
// rows point the files to be written. The arguments carry a placeholder for that folder, which is
// filled in just before the run. The JACK tests at the end work without the fixture and steer the
// host through an environment variable instead.
const std::string kComponent = std::string(KANTORIX_PLUGIN_DIR) + "/KantorixAU.component";

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// resized or read at once. The text is written by its length, so NUL bytes inside it survive.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// One row of the table. The name serves three times: as the test's name, in the scratch folder's
// name and in failure messages, so it must be unique and hold only letters, digits and
// underscores.
struct BadCase {
  const char* name;
  std::vector<std::string> args;  // "%D" stands for the scratch folder
  // Tells two kinds of failure apart: 2 goes with arguments wrong in themselves, such as --frames
  // 0 or two options that contradict, and 1 with trouble met in carrying them out, such as a file
  // that can't be read or a value outside a parameter's range.
  int exitStatus;
  const char* says;  // part of the one line on stderr
};

// Found by GoogleTest when it prints a parameter; without it, a failure would show the struct as
// raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class HostBadInput : public ::testing::TestWithParam<BadCase> {
 protected:
  // Runs before each row, so every row gets the full set of files, whichever one it uses. A new
  // file therefore adds its cost to the whole table, and a row can't be disturbed by what another
  // left behind.
  void SetUp() override {
    dir = makeScratchFolder(std::string("bad-") + GetParam().name);
    fixtures = dir + "/fixtures";
    std::filesystem::create_directories(fixtures);
    // Kept apart from the fixtures so that the test can demand an empty folder: any entry found
    // there was made by the host.
    outputs = dir + "/outputs";
    std::filesystem::create_directories(outputs);
    writeText(fixtures + "/notes.txt", "these are not samples\n");
    writeText(fixtures + "/empty.wav", "");
    writeClip(fixtures + "/mono48k.wav", sungNote(220, 48000, 1, 0.2));
    // A proper WAV header with no frames after it, unlike empty.wav, which has no bytes at all.
    // The two are refused with different messages.
    writeClip(fixtures + "/no_frames.wav", AudioClip{48000, 1, 0, {}});
    // 4000 Hz lies below the 8000 the host takes. The same limit is tested for --rate, but here
    // the rate comes from the file, and the exit status is 1 instead of 2.
    writeClip(fixtures + "/stereo4k.wav", sungNote(220, 4000, 2, 0.2));
    // The closing tag doesn't match, so this fails as XML, before the question of what the preset
    // holds comes up.
    writeText(fixtures + "/garbage.aupreset", "<?xml version=\"1.0\"?><plist><dict><key>x</oops>");
    // Well-formed, but the outermost element is an array where a preset has a dictionary, so
    // parsing succeeds and the next check has to refuse it.
    writeText(fixtures + "/array.aupreset",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
              "version=\"1.0\"><array><integer>1</integer></array></plist>\n");
    // A well-formed preset of some other effect ('aufx' 'dely' 'appl').
    writeText(fixtures + "/other.aupreset",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>type</key><integer>1635083896</integer>"
              "<key>subtype</key><integer>1684368505</integer>"
              "<key>manufacturer</key><integer>1634758764</integer>"
              "<key>version</key><integer>0</integer>"
              "<key>name</key><string>Other</string></dict></plist>\n");
    // Our own preset, but with A4 (parameter 7) at 1000 Hz, outside its 420-460.
    writeText(fixtures + "/a1000.aupreset",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>data</"
              "key><data>AAAAAAAAAAkAAAAAP4AAAAAAAAFAAAAAAAAAAgAAAAAAAAADAAAAAAAAAAQAAAAAAAAABUEgAAAAAAAG"
              "QKAAAAAAAAdEegAAAAAACECAAAA=</data>"
              "<key>manufacturer</key><integer>1265529976</integer>"
              "<key>name</key><string>Untitled</string>"
              "<key>subtype</key><integer>1265661042</integer>"
              "<key>type</key><integer>1635083896</integer>"
              "<key>version</key><integer>0</integer></dict></plist>\n");
    // Has the right ending and is a folder, but holds nothing, so the name alone must not be
    // enough to pass as a component.
    std::filesystem::create_directories(fixtures + "/Empty.component");
    // Files that once hung the host, crashed it or named the wrong cause.
    ::mkfifo((fixtures + "/fifo").c_str(), 0600);
    // The link's target exists, so the refusal must come from its being a link and not from a
    // missing file.
    std::filesystem::create_symlink(fixtures + "/notes.txt", fixtures + "/link.csv");
    writeText(fixtures + "/empty.mp3", "");
    {
      // The inner block ends the writer's life before the file is shortened below; a writer still
      // open could put the missing end back.
      SafeAudioFileWriter ogg(fixtures + "/cut.ogg", 48000, 1);
      const AudioClip note = sungNote(220, 48000, 1, 0.5);
      ogg.write(note.samples.data(), note.frames);
      ogg.commit();
    }
    // One byte less is the smallest cut there is. The start of the file stays intact, so the
    // damage shows only at the end.
    std::filesystem::resize_file(fixtures + "/cut.ogg",
                                 std::filesystem::file_size(fixtures + "/cut.ogg") - 1);
    {
      // A trace one column over the graph's limit: the header, then zero records (sparse).
      std::ofstream trace(fixtures + "/long.kxf", std::ios::binary);
      // Four letters and 28 zero bytes make the 32-byte header. The count constructor is needed,
      // as a literal of zeros would end at the first one. The stream closes with the block, before
      // the size is set.
      trace << "KXFF" << std::string(28, '\0');
    }
    // Two bytes a record: 2^22 + 1 = 4194305 records and the header come to 8388642 bytes. Growing
    // a file this way fills it with zeros without writing them out.
    std::filesystem::resize_file(fixtures + "/long.kxf", 32 + 2 * ((std::uintmax_t(1) << 22) + 1));
    // Built with a count because "\0" as a literal would convert to an empty string.
    writeText(fixtures + "/nul.aupreset", "<string>" + std::string(1, '\0') + "</string>");
    // Each tag opened is closed again, so depth is the only thing wrong. The text comes to about 3
    // MB, and its 200000 levels are far beyond the 512 named in the refusal.
    std::string deep = "<plist>";
    for (int i = 0; i < 200000; ++i) deep += "<array>";
    for (int i = 0; i < 200000; ++i) deep += "</array>";
    writeText(fixtures + "/deep.aupreset", deep + "</plist>");
  }
  // GoogleTest calls this after a failed assertion too, so the folder goes either way; to look at
  // the files of a failing row, this has to be disabled for the run.
  void TearDown() override { removeFolder(dir); }

  // The table's rows are built before any scratch folder exists, so the path can only be filled in
  // here. "%D/outputs/out.wav" becomes the folder's path followed by "/outputs/out.wav".
  std::vector<std::string> arguments() const {
    std::vector<std::string> args;
    // Taken by value, since the row itself is const and must stay as it is.
    for (std::string a : GetParam().args) {
      // Only the first placeholder in an argument is replaced; one that names two paths would need
      // a loop here.
      if (size_t at = a.find("%D"); at != std::string::npos) a.replace(at, 2, dir);
      args.push_back(a);
    }
    return args;
  }

  // Set by SetUp and used by the test body; `fixtures` and `outputs` both lie below `dir`, so
  // removing that one folder clears everything.
  std::string dir, fixtures, outputs;
};

TEST_P(HostBadInput, OneLineNonZeroExitNoOutput) {
  const BadCase& c = GetParam();
  HostResult r = runHostProgram(arguments());
  // Both streams are added to the message, as the child's output is otherwise lost with the
  // scratch folder.
  EXPECT_EQ(r.exitStatus, c.exitStatus) << c.name << "\nstderr: " << r.err << "\nstdout: " << r.out;
  // A part of the text is enough, so paths that change from run to run need not be spelled out.
  // The wording is still tested: rephrasing a message in the host means changing its row here.
  EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": stderr was: " << r.err;
  // Counts line ends, so a message without a final newline gives 0 and fails just as two lines do.
  // A library that prints a warning of its own would also be noticed here.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": stderr was: " << r.err;
  // The streamed part is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(folderEntries(outputs).empty()) << c.name << " left " << folderEntries(outputs).front();
}

// Still holds the placeholder; arguments() turns it into a path for the row being run. Being
// inside `outputs`, a file begun and then abandoned is found by the test.
const std::string out = "%D/outputs/out.wav";

// To add a row, keep the rest of its arguments valid, so that the fault it names is the one
// reported, and aim its output into the outputs folder. For numbers, the values just outside a
// range say most: --frames has 0 and 4097 against 1-4096, --channels 0 and 9 against 1-8. A new
// kind of faulty file also needs a line in SetUp.
INSTANTIATE_TEST_SUITE_P(
    Table, HostBadInput,
    ::testing::Values(
        BadCase{"missing_file",
                {"--input", "%D/fixtures/absent.wav", "--component", kComponent, "--output", out},
                1,
                "cannot read"},
        BadCase{"input_is_a_folder",
                {"--input", "%D/fixtures", "--component", kComponent, "--output", out},
                1,
                "folder"},
        BadCase{"not_audio",
                {"--input", "%D/fixtures/notes.txt", "--component", kComponent, "--output", out},
                1,
                "not an audio file"},
        BadCase{"empty_file",
                {"--input", "%D/fixtures/empty.wav", "--component", kComponent, "--output", out},
                1,
                "not an audio file"},
        BadCase{"unknown_component_path",
                {"--component", "%D/fixtures/Nowhere.component", "--output", out, "--fast"},
                1,
                "unknown component"},
        BadCase{"component_not_a_bundle",
                {"--component", "%D/fixtures/Empty.component", "--output", out, "--fast"},
                1,
                "unknown component"},
        BadCase{"component_is_a_file",
                {"--component", "%D/fixtures/notes.txt", "--output", out, "--fast"},
                1,
                "unknown component"},
        BadCase{"preset_not_a_plist",
                {"--component", kComponent, "--preset", "%D/fixtures/garbage.aupreset", "--output", out,
                 "--fast"},
                1,
                "not a valid property list"},
        BadCase{
            "preset_not_a_dictionary",
            {"--component", kComponent, "--preset", "%D/fixtures/array.aupreset", "--output", out, "--fast"},
            1,
            "not an Audio Unit preset"},
        BadCase{
            "preset_of_another_component",
            {"--component", kComponent, "--preset", "%D/fixtures/other.aupreset", "--output", out, "--fast"},
            1,
            "another component"},
        BadCase{
            "preset_value_out_of_range",
            {"--component", kComponent, "--preset", "%D/fixtures/a1000.aupreset", "--output", out, "--fast"},
            1,
            "sets parameter 7 (Reference Pitch) to 1000, outside the 420 to 460 it takes"},
        BadCase{
            "preset_missing",
            {"--component", kComponent, "--preset", "%D/fixtures/absent.aupreset", "--output", out, "--fast"},
            1,
            "cannot read"},
        BadCase{"unknown_option", {"--colour", "blue", "--output", out}, 2, "unknown option '--colour'"},
        BadCase{"option_without_value", {"--output", out, "--rate"}, 2, "needs a value"},
        BadCase{"stray_argument", {"demo.wav", "--output", out}, 2, "unexpected argument"},
        BadCase{"parameter_above_range",
                {"--component", kComponent, "--param", paramArg(kParam_ReferencePitch, "500"), "--output",
                 out, "--fast"},
                1,
                "takes 420 to 460; 500 refused"},
        BadCase{
            "parameter_below_range",
            {"--component", kComponent, "--param", paramArg(kParam_Octave, "0"), "--output", out, "--fast"},
            1,
            "takes 1 to 7; 0 refused"},
        // A fraction for an on/off or a choice was taken, and the unit's rounding decided it.
        BadCase{"parameter_on_off_fraction",
                {"--component", kComponent, "--param", paramArg(kParam_SoundBack, "0.5"), "--output", out,
                 "--fast"},
                1,
                "parameter 4 (Sound Back) is off or on, 0 or 1; 0.5 refused"},
        BadCase{"parameter_indexed_fraction",
                {"--component", kComponent, "--param", paramArg(kParam_DotSize, "1.5"), "--output", out,
                 "--fast"},
                1,
                "takes the whole numbers 0 to 2; 1.5 refused"},
        BadCase{"parameter_nan",
                {"--component", kComponent, "--param", paramArg(kParam_ReferencePitch, "nan"), "--output",
                 out, "--fast"},
                2,
                "not a number"},
        BadCase{"parameter_unknown",
                {"--component", kComponent, "--param", "42=1", "--output", out, "--fast"},
                1,
                "no parameter 42 (its parameters: 0 Dot Size, 1 Trace Speed, 2 Pitch Smoothing"},
        BadCase{"parameter_malformed",
                {"--component", kComponent, "--param", "7", "--output", out},
                2,
                "not ID=VALUE"},
        // An empty name (an unset shell variable) once went unnoticed, as if not given.
        BadCase{"preset_empty", {"--preset", "", "--output", out, "--fast"}, 2, "--preset: empty"},
        BadCase{
            "save_preset_empty", {"--save-preset", "", "--output", out, "--fast"}, 2, "--save-preset: empty"},
        BadCase{"duration_under_one_frame",
                {"--duration", "1e-6", "--rate", "48000", "--output", out, "--fast"},
                2,
                "--duration: 1e-06 s is less than one frame at 48000 Hz"},
        BadCase{"mic_device_empty", {"--input", "mic:", "--output", out}, 2, "--input mic: names no device"},
        BadCase{"component_empty", {"--component", "", "--output", out, "--fast"}, 2, "--component: empty"},
        BadCase{"pitch_log_format_empty",
                {"--pitch-log", "%D/outputs/log.csv", "--pitch-log-format", "", "--output", out, "--fast"},
                2,
                "--pitch-log-format: empty"},
        BadCase{"rate_impossible", {"--rate", "5000", "--output", out}, 2, "outside 8000-192000"},
        BadCase{"filter_neither_on_nor_off", {"--filter", "yes", "--output", out}, 2, "neither on nor off"},
        BadCase{"rate_fractional", {"--rate", "44100.5", "--output", out}, 2, "not a whole number of Hz"},
        BadCase{"rate_not_a_number", {"--rate", "fast", "--output", out}, 2, "not a number"},
        BadCase{"rate_the_file_cannot_give",
                {"--input", "%D/fixtures/mono48k.wav", "--rate", "44100", "--component", kComponent,
                 "--output", out},
                1,
                "cannot be given"},
        BadCase{"file_rate_outside_range",
                {"--input", "%D/fixtures/stereo4k.wav", "--component", kComponent, "--output", out},
                1,
                "outside 8000-192000"},
        BadCase{"channels_impossible", {"--channels", "9", "--output", out}, 2, "outside 1-8"},
        BadCase{"channels_zero", {"--channels", "0", "--output", out}, 2, "outside 1-8"},
        BadCase{"channels_the_file_cannot_give",
                {"--input", "%D/fixtures/mono48k.wav", "--channels", "2", "--component", kComponent,
                 "--output", out},
                1,
                "cannot be given"},
        BadCase{"frames_zero", {"--frames", "0", "--output", out}, 2, "outside 1-4096"},
        BadCase{"frames_too_many", {"--frames", "4097", "--output", out}, 2, "outside 1-4096"},
        BadCase{"frames_bad_seed", {"--frames", "random:x", "--output", out}, 2, "not a whole number"},
        BadCase{"entry_unknown", {"--entry", "main", "--output", out}, 2, "neither factory nor component"},
        BadCase{"output_unknown_format",
                {"--component", kComponent, "--output", "%D/outputs/out.mp3", "--fast"},
                1,
                ".wav, .flac or .ogg"},
        BadCase{"output_folder_missing",
                {"--component", kComponent, "--output", "%D/outputs/no/such/out.wav", "--fast"},
                1,
                "cannot write"},
        BadCase{
            "open_trace_missing",
            {"--component", kComponent, "--open-trace", "%D/fixtures/absent.kxf", "--output", out, "--fast"},
            1,
            "cannot read"},
        // Outputs found unwritable only at the end of the run (a live take's log lost), or
        // written over another output, the input, a FIFO or a symbolic link.
        BadCase{"pitch_log_folder_missing",
                {"--input", "%D/fixtures/mono48k.wav", "--component", kComponent, "--pitch-log",
                 "%D/outputs/no/log.csv", "--output", out, "--fast"},
                1,
                "no/log.csv': No such file or directory"},
        BadCase{"pitch_log_and_output_one_file",
                {"--component", kComponent, "--pitch-log", "%D/outputs/./out.wav", "--output", out, "--fast"},
                2,
                "--output and --pitch-log both name"},
        BadCase{"screenshot_over_the_input",
                {"--input", "%D/fixtures/mono48k.wav", "--component", kComponent, "--screenshot",
                 "%D/fixtures/mono48k.wav", "--output", out, "--fast"},
                2,
                "would write over the input"},
        BadCase{"pitch_log_is_a_fifo",
                {"--component", kComponent, "--pitch-log", "%D/fixtures/fifo", "--output", out, "--fast"},
                1,
                "it is a FIFO, not a regular file"},
        BadCase{"pitch_log_is_a_symbolic_link",
                {"--component", kComponent, "--pitch-log", "%D/fixtures/link.csv", "--output", out, "--fast"},
                1,
                "it is a symbolic link"},
        BadCase{"press_unknown_note", {"--press", "H@1", "--output", out}, 2, "not a note name"},
        BadCase{"press_bad_modifier", {"--press", "C+alt@1", "--output", out}, 2, "unknown modifier"},
        BadCase{"duration_negative", {"--duration", "-1", "--output", out}, 2, "not a positive number"},
        BadCase{"fast_with_jack", {"--fast", "--output", "jack"}, 2, "--fast cannot be used with JACK"},
        BadCase{"no_editor_with_screenshot",
                {"--no-editor", "--screenshot", "%D/outputs/shot.png", "--output", out, "--fast"},
                2,
                "--no-editor and --screenshot contradict"},
        BadCase{"input_is_a_fifo",
                {"--input", "%D/fixtures/fifo", "--component", kComponent, "--output", out},
                1,
                "FIFO, not a regular file"},
        BadCase{"preset_is_a_fifo",
                {"--component", kComponent, "--preset", "%D/fixtures/fifo", "--output", out, "--fast"},
                1,
                "FIFO, not a regular file"},
        BadCase{"open_trace_is_a_fifo",
                {"--component", kComponent, "--open-trace", "%D/fixtures/fifo", "--output", out, "--fast"},
                1,
                "FIFO, not a regular file"},
        BadCase{"input_empty_mp3",
                {"--input", "%D/fixtures/empty.mp3", "--component", kComponent, "--output", out},
                1,
                "the file is empty"},
        BadCase{"input_wav_without_frames",
                {"--input", "%D/fixtures/no_frames.wav", "--component", kComponent, "--output", out},
                1,
                "holds no audio: it has no frames"},
        BadCase{"input_ogg_cut_short",
                {"--input", "%D/fixtures/cut.ogg", "--component", kComponent, "--output", out},
                1,
                "cut short"},
        BadCase{"open_trace_over_the_column_limit",
                {"--component", kComponent, "--open-trace", "%D/fixtures/long.kxf", "--headless", "--output",
                 out, "--fast"},
                1,
                "exceeds the limit"},
        BadCase{
            "preset_with_a_nul_string",
            {"--component", kComponent, "--preset", "%D/fixtures/nul.aupreset", "--output", out, "--fast"},
            1,
            "NUL"},
        BadCase{
            "preset_nested_200000_deep",
            {"--component", kComponent, "--preset", "%D/fixtures/deep.aupreset", "--output", out, "--fast"},
            1,
            "deeper than 512"},
        BadCase{"param_without_unit",
                {"--component", "none", "--param", paramArg(kParam_ReferencePitch, "440"), "--output", out},
                2,
                "need a unit"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostBadInputJack, NoServerIsOneLine) {
  // Either side alone can ask for JACK, so both are tried, each without the other.
  for (const char* io : {"--input", "--output"}) {
    // The variable names a server that isn't expected to exist, so the result stays the same on a
    // machine where a JACK server is running under its usual name.
    HostResult r = runHostProgram({io, "jack", "--component", kComponent},
                                  {"JACK_DEFAULT_SERVER=kantorix-no-such-server"});
    EXPECT_EQ(r.exitStatus, 1) << io;
    EXPECT_NE(r.err.find("no JACK server is running"), std::string::npos) << io << ": " << r.err;
    // libjack is able to print messages of its own when it finds no server; any that reached
    // stderr would raise this count.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << io << ": " << r.err;
  }
}

// libjack aborts on a server name this long ("stack smashing detected"): every run probes
// for a server, even one from a file to a file.
TEST(HostBadInputJack, AnOverlongServerNameIsRefusedNotACrash) {
  // 300 bytes against the 255 allowed. The same environment serves both runs below.
  const std::vector<std::string> env{"JACK_DEFAULT_SERVER=" + std::string(300, 's')};
  // Here JACK is asked for, so the name can't be ignored: the run must end with status 1 and say
  // why. A crash would give another status.
  HostResult r = runHostProgram({"--input", "jack", "--component", kComponent}, env);
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("JACK_DEFAULT_SERVER is 300 bytes long; JACK takes at most 255"), std::string::npos)
      << r.err;
  // JACK is not asked for here, so the same name must not stop the run: the host has to leave the
  // server alone and finish with status 0. The 0.1 s duration keeps it short.
  r = runHostProgram({"--component", kComponent, "--duration", "0.1", "--headless"}, env);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
}

}  // namespace

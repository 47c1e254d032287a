// Build-time packer: compresses the boot sections and the component scripts
// into byte arrays for the program, and writes the C++ index headers (action
// names, native names and counts, boot words) from the same script files, so
// that C++ and script cannot drift.
//
// Usage: packer OUT_DIR SCRIPTS_DIR
//
// It also writes OUT_DIR/packer.d, a depfile naming every file it read and
// every folder it listed: a folder's time changes when a file is added to or
// removed from it, which the list of files alone cannot show the build.
#include <zlib.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every file read and folder listed, for the depfile.
std::vector<std::string> inputs;

const char* const boot_sections[] = {"actions", "natives", "base", "system", "words", "texts", "startup", "final"};
const char* const components[] = {"mezz", "registry", "getprefs", "install", "protocols", "odbc",
                                  "library", "oracle", "mysql", "shell", "graphics", "draw",
                                  "lumo", "lumotop", "sound", "crypt", "bignum", "dhdsa",
                                  "rsa", "fastcgi", "sysport", "crypt2", "ssl"};

std::string read_file(const std::string& path, bool* found) {
    std::ifstream in(path, std::ios::binary);
    *found = static_cast<bool>(in);
    if (*found) inputs.push_back(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A component is scripts/components/NAME.vt, or the folder NAME/ whose .vt
// files are joined in name order (the first holds the header), so a large
// component reads as one file per concern.
std::string read_component(const std::string& dir, const std::string& name, bool* found) {
    std::string text = read_file(dir + "/" + name + ".vt", found);
    if (*found) return text;
    const std::string folder = dir + "/" + name;
    DIR* d = opendir(folder.c_str());
    if (!d) return text;
    inputs.push_back(folder);
    std::vector<std::string> parts;
    while (dirent* e = readdir(d)) {
        const std::string file = e->d_name;
        if (file.size() > 3 && file.compare(file.size() - 3, 3, ".vt") == 0) parts.push_back(file);
    }
    closedir(d);
    std::sort(parts.begin(), parts.end());
    for (const std::string& part : parts) {
        text += read_file(folder + "/" + part, found);
        if (!text.empty() && text.back() != '\n') text += '\n';
    }
    *found = !parts.empty();
    return text;
}

// The compressed form: a zlib stream, then the text's length in 4 bytes, little-endian.
std::vector<unsigned char> pack(const std::string& text) {
    uLongf size = compressBound(text.size());
    std::vector<unsigned char> out(size + 4);
    if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        std::fprintf(stderr, "packer: compression failed\n");
        std::exit(1);
    }
    const uint32_t n = static_cast<uint32_t>(text.size());
    for (int i = 0; i < 4; i++) out[size + i] = static_cast<unsigned char>(n >> (8 * i));
    out.resize(size + 4);
    return out;
}

void write_array(std::ostream& out, const std::string& name, const std::vector<unsigned char>& bytes) {
    out << "const unsigned char " << name << "[] = {";
    for (size_t i = 0; i < bytes.size(); i++) out << (i % 20 ? "" : "\n    ") << int{bytes[i]} << ",";
    out << "\n};\n";
}

// Names of top-level definitions "name: KIND [" that start a line.
std::vector<std::string> definitions(const std::string& text, const std::string& kind) {
    std::vector<std::string> names;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(": ");
        if (line.empty() || std::isspace(static_cast<unsigned char>(line[0])) || line[0] == ';' ||
            colon == std::string::npos)
            continue;
        size_t p = colon + 2;
        while (p < line.size() && line[p] == ' ') p++;
        if (line.compare(p, kind.size(), kind) == 0 &&
            (p + kind.size() == line.size() || line[p + kind.size()] == ' ' || line[p + kind.size()] == '['))
            names.push_back(line.substr(0, colon));
    }
    return names;
}

// The items of the boot word list: whitespace-separated tokens, comments skipped.
std::vector<std::string> word_list(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t semi = line.find(';');
        if (semi != std::string::npos) line.resize(semi);
        std::istringstream tokens(line);
        std::string t;
        while (tokens >> t) {
            if (t == "[" || t == "]") continue;
            if (t.front() == '[') t.erase(0, 1);
            if (!t.empty() && t.back() == ']') t.pop_back();
            if (!t.empty()) words.push_back(t);
        }
    }
    return words;
}

std::string identifier(const std::string& word) {
    std::string id;
    for (char c : word) {
        if (std::isalnum(static_cast<unsigned char>(c))) id += static_cast<char>(std::toupper(c));
        else if (c == '-' || c == '_') id += '_';
        else if (c == '*') id += "_PTR";
        else if (c == '?') id += "_Q";
        else if (c == '!') id += "_X";
        else if (c == '|') id += "BAR";
        else if (c == ':') {}
        else id += '_';
    }
    if (word == "-") id = "MINUS";
    return id;
}

// An output is rewritten only when its text changes, so that an unchanged
// packing (a folder touched by an editor's temporary file) rebuilds nothing.
void write_if_changed(const std::string& path, const std::string& text) {
    std::ifstream old(path, std::ios::binary);
    std::ostringstream old_text;
    old_text << old.rdbuf();
    if (old && old_text.str() == text) return;
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) {
        std::fprintf(stderr, "packer: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Make's quoting of a path in a depfile: spaces and # escaped, $ doubled.
std::string depfile_path(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

void write_names(std::ostream& out, const char* name, const std::vector<std::string>& names) {
    out << "inline constexpr const char* " << name << "[] = {";
    for (const std::string& n : names) out << "\n    \"" << n << "\",";
    out << "\n    nullptr,\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: packer OUT_DIR SCRIPTS_DIR\n");
        return 2;
    }
    const std::string out_dir = argv[1], dir = argv[2];
    bool found;

    std::string boot = "[\n";
    std::string section_text[8];
    for (int i = 0; i < 8; i++) {
        section_text[i] = read_file(dir + "/boot/" + boot_sections[i] + ".vt", &found);
        boot += "[\n" + section_text[i] + "\n]\n";
    }
    boot += "]\n";

    std::ostringstream src;
    src << "// Generated by the packer from scripts/: do not edit.\n#include \"boot_scripts.h\"\n\n";
    write_array(src, "boot_block_packed", pack(boot));
    src << "const uint32_t boot_block_packed_size = sizeof boot_block_packed;\n\n";
    std::vector<uint32_t> native_counts;
    // Listed too: a component file added beside a folder of the same name.
    inputs.push_back(dir + "/components");
    for (const char* c : components) {
        const std::string text = read_component(dir + "/components", c, &found);
        native_counts.push_back(static_cast<uint32_t>(definitions(text, "native").size()));
        write_array(src, std::string("component_") + c, pack(text));
    }
    src << "\nconst PackedScript component_scripts[] = {\n";
    for (const char* c : components)
        src << "    {\"" << c << "\", component_" << c << ", sizeof component_" << c << "},\n";
    src << "};\n";

    std::ostringstream hdr;
    hdr << "// Generated by the packer from scripts/: do not edit.\n#pragma once\n#include <cstdint>\n\n"
        << "struct PackedScript {\n    const char* name;\n    const unsigned char* data;\n    uint32_t size;\n};\n\n"
        << "extern const unsigned char boot_block_packed[];\nextern const uint32_t boot_block_packed_size;\n"
        << "constexpr int COMPONENT_COUNT = " << std::size(components) << ";\n"
        << "extern const PackedScript component_scripts[COMPONENT_COUNT];\n";

    std::ostringstream idx;
    idx << "// Generated by the packer from scripts/: do not edit.\n#pragma once\n#include <cstdint>\n\n";
    const std::vector<std::string> actions = definitions(section_text[0], "action");
    const std::vector<std::string> natives = definitions(section_text[1], "native");
    write_names(idx, "boot_action_names", actions);
    idx << "constexpr uint32_t BOOT_ACTION_COUNT = " << actions.size() << ";\n\n";
    write_names(idx, "boot_native_names", natives);
    idx << "constexpr uint32_t BOOT_NATIVE_COUNT = " << natives.size() << ";\n\n";
    idx << "inline constexpr uint32_t component_native_counts[] = {";
    for (uint32_t n : native_counts) idx << n << ", ";
    idx << "};\n\n";
    const std::vector<std::string> words = word_list(section_text[4]);
    write_names(idx, "boot_word_names", words);
    idx << "constexpr uint32_t BOOT_WORD_COUNT = " << words.size() << ";\n";
    // A word listed twice (in two groups) is named by its first position.
    idx << "enum BootWord : uint32_t {\n";
    std::vector<std::string> named;
    for (size_t i = 0; i < words.size(); i++) {
        const std::string id = identifier(words[i]);
        if (words[i].back() == ':' || std::find(named.begin(), named.end(), id) != named.end()) continue;
        named.push_back(id);
        idx << "    BW_" << id << " = " << i << ",\n";
    }
    idx << "};\n";

    write_if_changed(out_dir + "/boot_scripts.cpp", src.str());
    write_if_changed(out_dir + "/boot_scripts.h", hdr.str());
    write_if_changed(out_dir + "/boot_index.h", idx.str());
    std::string deps = depfile_path(out_dir + "/boot_scripts.cpp") + ":";
    for (const std::string& in : inputs) deps += " \\\n  " + depfile_path(in);
    write_if_changed(out_dir + "/packer.d", deps + "\n");
    return 0;
}

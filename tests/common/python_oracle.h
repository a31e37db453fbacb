// Runs one of the Python oracle scripts in tests/common/oracles and answers
// its output lines, so that tests compare against an implementation
// independent of ours (Python's datetime and decimal).
#pragma once
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> python_oracle(const std::string &script) {
    std::string command = "python3 '" QVSF_SOURCE_DIR "/tests/common/oracles/" + script + "'";
    std::vector<std::string> lines;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return lines;
    char buffer[4096];
    std::string line;
    while (fgets(buffer, sizeof buffer, p)) {
        line += buffer;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            lines.push_back(line);
            line.clear();
        }
    }
    pclose(p);
    return lines;
}

inline std::vector<std::string> split_words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

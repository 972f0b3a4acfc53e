#include "musicshow/tests/show_run.h"

#include <cstdio>

using namespace musicshow;

namespace show_test {

namespace {

std::string hex(unsigned value, int digits) {
    char text[8];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

bool is_video_port(std::uint16_t port) {
    return (port >= 0x3C0 && port <= 0x3CF) || (port >= 0x3D4 && port <= 0x3DA);
}

}  // namespace

std::vector<std::string> ShowRun::script() const {
    std::vector<std::string> tokens;
    const auto& trace = machine->port_trace();
    char burst = 0;  // 'W' or 'D' while a DAC burst runs
    unsigned burst_first = 0, burst_count = 0, map_count = 0;
    bool retrace_seen = false;
    const pc::PortAccess* index_write = nullptr;  // an index port write waiting for its data

    auto flush = [&] {
        if (burst)
            tokens.push_back(burst + std::to_string(burst_first) + ":" +
                             std::to_string(burst_count));
        if (map_count) tokens.push_back("MAP:" + std::to_string(map_count));
        burst = 0;
        burst_count = map_count = 0;
    };
    std::size_t next_call = 0;
    for (std::size_t i = 0; i <= trace.size(); ++i) {
        while (next_call < recorder_.all().size() && recorder_.all()[next_call].trace_at == i) {
            const Call& c = recorder_.all()[next_call++];
            flush();
            index_write = nullptr;
            unsigned code = c.vector == 0x10 ? c.in.ax : c.in.ah();
            tokens.push_back("INT" + hex(c.vector, 2) + ":" + hex(code, c.vector == 0x10 ? 4 : 2));
        }
        if (i == trace.size()) break;
        const pc::PortAccess& a = trace[i];
        if (!is_video_port(a.port)) continue;
        if (a.port == 0x3DA && !a.write) {
            if (a.value & 0x08) {
                retrace_seen = true;
            } else if (retrace_seen) {
                flush();
                tokens.push_back("R");
                retrace_seen = false;
            }
            continue;
        }
        bool index_port = a.port == 0x3C4 || a.port == 0x3CE || a.port == 0x3D4;
        if (a.write && index_port) {
            flush();
            index_write = &a;
            continue;
        }
        if (index_write && a.port == index_write->port + 1) {
            std::string reg = hex(index_write->port, 3) + ":" + hex(index_write->value, 2);
            tokens.push_back(a.write ? reg + "=" + hex(a.value, 2) : reg + "?");
            index_write = nullptr;
            continue;
        }
        index_write = nullptr;
        if (a.port == 0x3C5 && a.write) {
            if (burst) flush();
            // Map mask values alone: the selecting write took the first one as its data.
            if (map_count == 0 && !tokens.empty() && tokens.back().rfind("3C4:02=", 0) == 0) {
                tokens.back() = "3C4:02";
                map_count = 1;
            }
            ++map_count;
        } else if (a.port == 0x3C8 && a.write) {
            flush();
            burst = 'W';
            burst_first = a.value;
        } else if (a.port == 0x3C7 && a.write) {
            flush();
            burst = 'D';
            burst_first = a.value;
        } else if (a.port == 0x3C9 && burst) {
            ++burst_count;
        } else {
            flush();
            tokens.push_back(hex(a.port, 3) + (a.write ? "=" + hex(a.value, 2) : "?"));
        }
    }
    flush();
    return tokens;
}

std::string join(const std::vector<std::string>& tokens, std::size_t first, std::size_t count) {
    std::string text;
    for (std::size_t i = first; i < first + count && i < tokens.size(); ++i) {
        if (!text.empty()) text += ' ';
        text += tokens[i];
    }
    return text;
}

std::vector<std::string> repeat(const std::vector<std::string>& group, int times) {
    std::vector<std::string> tokens;
    for (int i = 0; i < times; ++i) tokens.insert(tokens.end(), group.begin(), group.end());
    return tokens;
}

}  // namespace show_test

/*
 * Turns the text form of a scenario into its binary script image and looks up opcode numbers by
 * name. Each line is cut into tokens, gives up any labels at its front, and is then written
 * according to its first word: a data directive, an `if` condition, or an opcode whose layout
 * string from the opcode table says which operands follow. The output buffer's size serves as the
 * current address, so both passes must write the same number of bytes for a line or labels would
 * point to the wrong place. The first error stops the work, travels up as a false result and gets
 * its line number in Run.
 */
#include "tools/mkgame/assembler.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

#include "platform/text.h"
#include "script/opcode_table.h"

namespace {

// `quoted` keeps text apart from syntax: a "]" in quotes is a string and does not close a group,
// and "5" in quotes is not a number.
struct Token {
    std::string text;
    bool quoted = false;
};

// Strings are read whole, so a # inside one is text. A bare word does not stop at # either, so a
// comment after a word needs a blank before it.
bool Tokenize(const std::string& line, std::vector<Token>& tokens, std::string& error) {
    tokens.clear();
    for (size_t i = 0; i < line.size();) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            Token token;
            token.quoted = true;
            ++i;
            for (;; ++i) {
                if (i >= line.size()) {
                    error = "unterminated string";
                    return false;
                }
                if (line[i] == '"') break;
                // A backslash takes the next character with it, so \" does not end the string. \x
                // takes exactly two digits: \x41 is A.
                if (line[i] == '\\' && i + 1 < line.size()) {
                    char e = line[++i];
                    if (e == 'n') {
                        token.text += '\n';
                    } else if (e == 'x' && i + 2 < line.size()) {
                        token.text += static_cast<char>(std::strtol(line.substr(i + 1, 2).c_str(), nullptr, 16));
                        i += 2;
                    } else {
                        token.text += e;
                    }
                } else {
                    token.text += line[i];
                }
            }
            // Steps over the closing quote. An empty string still becomes a token.
            ++i;
            tokens.push_back(token);
        } else if (c == '[' || c == ']' || (c == '!' && (i + 1 >= line.size() || line[i + 1] != '='))) {
            // A ! on its own is negation and may touch the word after it; when = follows, it is
            // left to the branch below, which reads !=.
            tokens.push_back({std::string(1, c), false});
            ++i;
        } else {
            // Comparison operators are not split off, so they need blanks around them: v1 == 3 is
            // three tokens, v1==3 is one.
            size_t start = i;
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != '[' &&
                   line[i] != ']' && line[i] != '"' && !(i > start && line[i] == '!'))
                ++i;
            tokens.push_back({line.substr(start, i - start), false});
        }
    }
    return true;
}

bool ParseNumber(const std::string& text, long long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // Base 0 takes 0x for hexadecimal and a leading 0 for octal, so 010 is 8. A value too large
    // for long long comes back as the limit, which the range checks of the callers then refuse.
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (*end) return false;
    *value = v;
    return true;
}

bool ParseVariable(const std::string& text, uint32_t* index) {
    long long v = 0;
    // The index has 15 bits, which leaves the top bit of a word free to mark a variable in an
    // operand of kind x.
    if (text.size() >= 2 && (text[0] == 'v' || text[0] == 'V') && ParseNumber(text.substr(1), &v) && v >= 0 && v < 32768) {
        *index = static_cast<uint32_t>(v);
        return true;
    }
    return false;
}

// One object serves one Run: the labels are kept between the passes, and a second Run would find
// them all defined already.
class Assembler {
public:
    bool Run(const std::string& source, std::vector<uint8_t>& image, std::string& error) {
        // Two passes: the first places the labels, the second writes with every label known.
        for (m_pass = 0; m_pass < 2; ++m_pass) {
            // Output and line count start anew in the second pass, while the labels stay.
            m_out.clear();
            std::istringstream in(source);
            std::string line;
            m_line = 0;
            while (std::getline(in, line)) {
                ++m_line;
                if (!Line(line)) {
                    error = "line " + std::to_string(m_line) + ": " + m_error;
                    return false;
                }
            }
        }
        // Reached only when both passes succeed, so a failed run leaves the caller's image as it
        // was.
        image = m_out;
        return true;
    }

private:
    bool Fail(const std::string& why) {
        m_error = why;
        return false;
    }
    // Keeps the low 16 bits, low byte first, so -1 is written as FF FF.
    void Word(uint32_t v) {
        m_out.push_back(static_cast<uint8_t>(v));
        m_out.push_back(static_cast<uint8_t>(v >> 8));
    }
    void Dword(uint32_t v) {
        for (int i = 0; i < 4; ++i) m_out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    // Both bounds are allowed values. Since *value may be set even when the range check fails,
    // callers use it only after true.
    bool Number(const Token& t, long long low, long long high, long long* value) {
        if (t.quoted || !ParseNumber(t.text, value)) return Fail("not a number: " + t.text);
        if (*value < low || *value > high) return Fail("out of range: " + t.text);
        return true;
    }
    // Writes one token in the form its layout letter asks for: w a word, v a variable's index, x a
    // value or a variable, d a dword or a label's address, s a string ending in a zero byte.
    bool Operand(char kind, const Token& t) {
        long long v = 0;
        uint32_t index = 0;
        switch (kind) {
            case 'w':
                if (!Number(t, -32768, 65535, &v)) return false;
                Word(static_cast<uint32_t>(v));
                return true;
            case 'v':
                if (ParseVariable(t.text, &index) && !t.quoted) {
                    Word(index);
                    return true;
                }
                if (!Number(t, 0, 65535, &v)) return false;
                Word(static_cast<uint32_t>(v));
                return true;
            case 'x':
                if (ParseVariable(t.text, &index) && !t.quoted) {
                    // The top bit tells a variable from a number: v5 becomes 0x8005 and 5 becomes
                    // 0x0005. That is why plain numbers stop at 32767 here.
                    Word(0x8000 | index);
                    return true;
                }
                if (!Number(t, 0, 32767, &v)) return false;
                Word(static_cast<uint32_t>(v));
                return true;
            case 'd':
                if (!t.quoted && !t.text.empty() && (std::isalpha(static_cast<unsigned char>(t.text[0])) || t.text[0] == '_')) {
                    auto it = m_labels.find(t.text);
                    if (it == m_labels.end()) {
                        // In the first pass the label may still come further down, so four zero
                        // bytes hold its place and keep later addresses right. In the second pass
                        // every label is known, and a missing one is an error.
                        if (m_pass == 1) return Fail("unknown label: " + t.text);
                        Dword(0);
                        return true;
                    }
                    Dword(it->second);
                    return true;
                }
                if (!Number(t, -2147483648LL, 4294967295LL, &v)) return false;
                Dword(static_cast<uint32_t>(v));
                return true;
            case 's': {
                if (!t.quoted) return Fail("a string must be quoted: " + t.text);
                std::string text;
                // The string takes as many bytes as its Shift-JIS form, not its UTF-8 form, which
                // matters for the addresses after it.
                if (!plat::Utf8ToCp932(t.text, text)) return Fail("no Shift-JIS form: " + t.text);
                m_out.insert(m_out.end(), text.begin(), text.end());
                m_out.push_back(0);
                return true;
            }
            default: return Fail(std::string("bad layout kind ") + kind);
        }
    }
    // Writes the operands of `layout` from the tokens at `pos`.
    bool Layout(const std::string& layout, const std::vector<Token>& tokens, size_t& pos, int code) {
        for (size_t i = 0; i < layout.size(); ++i) {
            char kind = layout[i];
            // #w(...) or #d(...) is a group repeated as often as the source lists it, with a count
            // in front; *3(...) is a group repeated exactly three times with no count and no
            // brackets.
            if (kind == '#' || kind == '*') {
                size_t open = layout.find('(', i);
                // Counting the depth finds the parenthesis that belongs to this group even when
                // groups are nested.
                int depth = 0;
                size_t close = open;
                for (; close < layout.size(); ++close) {
                    if (layout[close] == '(') ++depth;
                    if (layout[close] == ')' && --depth == 0) break;
                }
                std::string group = layout.substr(open + 1, close - open - 1);
                if (kind == '*') {
                    int times = std::atoi(layout.substr(i + 1, open - i - 1).c_str());
                    for (int k = 0; k < times; ++k)
                        if (!Layout(group, tokens, pos, code)) return false;
                } else {
                    if (pos >= tokens.size() || tokens[pos].text != "[" || tokens[pos].quoted)
                        return Fail("a repeated group goes in [ ]");
                    ++pos;
                    // The count is known only at the closing bracket, so zeros hold its place. An
                    // index is kept and not a pointer, since the buffer may move as it grows.
                    size_t countAt = m_out.size();
                    if (layout[i + 1] == 'd') {
                        Dword(0);
                    } else {
                        Word(0);
                    }
                    uint32_t count = 0;
                    while (pos < tokens.size() && !(tokens[pos].text == "]" && !tokens[pos].quoted)) {
                        if (!Layout(group, tokens, pos, code)) return false;
                        // A message item that starts with V or v is a voice: a word and a dword follow it.
                        if (code == 80 && !m_out.empty()) {
                            // pos has already passed the item, so the token just read is at pos -
                            // 1.
                            const Token& item = tokens[pos - 1];
                            if (item.quoted && !item.text.empty() && (item.text[0] == 'V' || item.text[0] == 'v')) {
                                if (!Layout("wd", tokens, pos, code)) return false;
                            }
                        }
                        // Counts rounds of the group, not tokens: with a group of two words, [1 2
                        // 3 4] counts 2.
                        ++count;
                    }
                    if (pos >= tokens.size()) return Fail("missing ]");
                    ++pos;
                    // Fills in the count low byte first, so 300 becomes 2C 01.
                    m_out[countAt] = static_cast<uint8_t>(count);
                    m_out[countAt + 1] = static_cast<uint8_t>(count >> 8);
                    if (layout[i + 1] == 'd') {
                        m_out[countAt + 2] = static_cast<uint8_t>(count >> 16);
                        m_out[countAt + 3] = static_cast<uint8_t>(count >> 24);
                    }
                }
                // Leaves i on the closing parenthesis; the loop's ++i then goes on behind the
                // group.
                i = close;
                continue;
            }
            if (kind == 'c') {
                // A condition reads every token left on the line, so no operand that needs a token
                // can come after it in a layout.
                if (!Condition(tokens, pos)) return false;
                continue;
            }
            if (pos >= tokens.size()) return Fail("too few operands");
            if (!Operand(kind, tokens[pos++])) return false;
        }
        return true;
    }
    // Terms and connectives alternate, and a term may be a comparison. The words are gathered
    // first and written at the end with the top bit set. `v1 == 3 and ! v2` gives 8001 8012 8003
    // 8000 8002 800A.
    bool Condition(const std::vector<Token>& tokens, size_t& pos) {
        std::vector<uint32_t> words;
        bool negateNext = false;
        bool pendingNegation = false;
        bool expectTerm = true;
        static const std::map<std::string, uint32_t> kOperators = {{"==", 2}, {">", 3}, {"<", 4},
                                                                   {">=", 5}, {"<=", 6}, {"!=", 7}};
        while (pos < tokens.size()) {
            const Token& t = tokens[pos];
            if (expectTerm) {
                if (t.text == "!" && !t.quoted) {
                    // Two negations in a row cancel out.
                    negateNext = !negateNext;
                    ++pos;
                    continue;
                }
                uint32_t index = 0;
                // Indexes stop at 0x3FFF because bit 15 is set on every word of a condition and
                // bit 14 marks a variable on the right of a comparison.
                if (t.quoted || !ParseVariable(t.text, &index) || index > 0x3FFF) return Fail("a condition term is vN");
                words.push_back(index);
                ++pos;
                if (pos < tokens.size() && kOperators.count(tokens[pos].text)) {
                    words.push_back(0x10 | kOperators.at(tokens[pos].text));
                    ++pos;
                    if (pos >= tokens.size()) return Fail("a comparison needs a value");
                    uint32_t other = 0;
                    long long value = 0;
                    if (ParseVariable(tokens[pos].text, &other) && other <= 0x3FFF) {
                        // On the right side v5 becomes 0x4005 and is written as C005, while the
                        // number 5 is written as 8005.
                        words.push_back(0x4000 | other);
                    } else if (Number(tokens[pos], 0, 16383, &value)) {
                        words.push_back(static_cast<uint32_t>(value));
                    } else {
                        return false;
                    }
                    ++pos;
                }
                // The negation is held back until the whole term is read, so in `! v1 == 3` it
                // applies to the comparison and not to v1.
                pendingNegation = negateNext;
                negateNext = false;
                expectTerm = false;
            } else {
                uint32_t code = t.text == "and" ? 0 : t.text == "or" ? 1 : 99;
                if (code == 99) return Fail("and or or expected: " + t.text);
                // A term's negation goes on the connective after it as bit 3: `! v1 and v2` gives
                // 8001 8008 8002.
                words.push_back(code | (pendingNegation ? 8 : 0));
                pendingNegation = false;
                ++pos;
                expectTerm = true;
            }
        }
        // Also catches a condition with no terms at all.
        if (expectTerm) return Fail("a condition ends with a term");
        // A negated last term carries its negation on a connective that combines nothing.
        if (pendingNegation) words.push_back(2 | 8);
        for (uint32_t w : words) Word(0x8000 | w);
        return true;
    }
    bool Line(const std::string& raw) {
        std::vector<Token> tokens;
        if (!Tokenize(raw, tokens, m_error)) return false;
        if (tokens.empty()) return true;
        size_t pos = 0;
        // Labels.
        while (pos < tokens.size() && !tokens[pos].quoted && tokens[pos].text.size() > 1 && tokens[pos].text.back() == ':') {
            std::string name = tokens[pos].text.substr(0, tokens[pos].text.size() - 1);
            if (m_pass == 0) {
                if (m_labels.count(name)) return Fail("label defined twice: " + name);
                // The address counts from the start of the image. Several labels may share a line
                // and get the same address.
                m_labels[name] = static_cast<uint32_t>(m_out.size());
            }
            ++pos;
        }
        if (pos >= tokens.size()) return true;
        const std::string& head = tokens[pos++].text;
        long long v = 0;
        if (head == "byte" || head == "word" || head == "dword") {
            for (; pos < tokens.size(); ++pos) {
                if (head == "dword") {
                    // Goes through Operand so that a dword can be a label, which allows tables of
                    // addresses in the data.
                    if (!Operand('d', tokens[pos])) return false;
                    continue;
                }
                if (!Number(tokens[pos], -32768, head == "byte" ? 255 : 65535, &v)) return false;
                if (head == "byte") {
                    m_out.push_back(static_cast<uint8_t>(v));
                } else {
                    Word(static_cast<uint32_t>(v));
                }
            }
            return true;
        }
        if (head == "if") {
            // 65 is written directly because `if` is a word of this source form and is caught
            // before the opcode lookup.
            Word(65);
            return Condition(tokens, pos);
        }
        int code = OpcodeByName(head);
        if (code < 0) return Fail("unknown opcode: " + head);
        Word(static_cast<uint32_t>(code));
        // The table is indexed by code, so its entries must stand in code order. A numeric opcode
        // past its end is written as a bare word and may have no operands on its line.
        if (code < OPCODE_COUNT && !Layout(OPCODE_TABLE[code].operands, tokens, pos, code)) return false;
        if (pos != tokens.size()) return Fail("too many operands");
        return true;
    }

    int m_pass = 0;
    int m_line = 0;
    std::string m_error;
    // The image so far; its size is the address of the next byte.
    std::vector<uint8_t> m_out;
    std::map<std::string, uint32_t> m_labels;
};

}  // namespace

int OpcodeByName(const std::string& name) {
    long long v = 0;
    // Numbers are tried first, so an opcode can be given by its code; -1 stands for an unknown
    // name or a code that does not fit a word.
    if (ParseNumber(name, &v)) return v >= 0 && v <= 65535 ? static_cast<int>(v) : -1;
    for (const OpcodeInfo& info : OPCODE_TABLE)
        if (name == info.name) return info.code;
    return -1;
}

bool AssembleScenario(const std::string& source, std::vector<uint8_t>& image, std::string& error) {
    // A fresh Assembler for each call, so no labels carry over from another source.
    Assembler assembler;
    return assembler.Run(source, image, error);
}

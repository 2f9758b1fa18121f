// The item renderer: the item list, the model table by object number and the item pass.
#include "QuorRenderObjects.h"

#include <cstdlib>

#include "CProfiler.h"
#include "GRenderState.h"
#include "GTexture.h"
#include "LogFile.h"
#include "LogRepeats.h"
#include "QuorGfxLoader.h"
#include "Utilities.h"

namespace QUOR {

namespace {

const char kItemFolder[] = "data\\items\\";
const char kItemList[] = "data\\items\\items.txt";
const char kPlaceholder[] = "data\\items\\placeholder.mbm";
const char kShader[] = "data\\shaders\\simple";

// The C library's decimal conversion (leading blanks, a sign, then digits; 0 without digits),
// saturated instead of overflowing.
long long ParseNumber(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

bool LoadItemModel(G::Model& model, const std::string& file, LogRepeats* repeats = nullptr) {
    return model.Load(kItemFolder + file, true, false, true, repeats);
}

}  // namespace

RenderObjects::RenderObjects() {
    ProfileScope scope("Init item renderer");
    m_shader.Load(kShader, "");

    std::vector<std::string> lines;
    ReadLines(lines, kItemList);

    G::Model placeholder;
    LoadItemModel(placeholder, "placeholder.mbm");

    long long highest = lines.empty() ? 0 : ParseNumber(lines[0]);
    if (highest < 0 || highest > kMaxObjectNumber) {
        const long long clamped = highest < 0 ? 0 : kMaxObjectNumber;
        ErrorLog << "Warning: the highest object number of items.txt (" << highest << ") lies outside 0 to "
                 << kMaxObjectNumber << "; using " << clamped << ".\n";
        highest = clamped;
    }
    m_models.resize(static_cast<size_t>(highest) + 1);
    for (size_t o = 1; o < m_models.size(); ++o) m_models[o] = placeholder;

    // A line per bad item line would let a small list write a flood: the first ten of each kind whole,
    // then the count. The models and textures the lines name are loads of the list, under the same limit.
    LogRepeats repeats(ErrorLog);
    for (size_t n = 1; n < lines.size(); ++n)
        ReadItemLine(static_cast<int>(n), lines[n], static_cast<int>(highest), repeats);
}

RenderObjects::~RenderObjects() = default;

void RenderObjects::ReadItemLine(int lineNumber, const std::string& line, int highest, LogRepeats& repeats) {
    std::vector<std::string> words;
    Tokenize(line, words, " \t");
    if (words.empty()) return;
    const std::string where = "Error in line " + std::to_string(lineNumber) + " of items.txt: ";
    // The kind of a message is its text without the line number.
    auto error = [&](const std::string& what) { repeats.Write("Error in items.txt: " + what, where + what + "\n"); };
    // Names are joined to "data\items\" and the model's cache path is made from them: none may climb out.
    auto confined = [&](const std::string& name) {
        if (IsSafeRelativePath(name)) return true;
        repeats.Write("Error in items.txt: a file name leads out of data\\items\\",
                      where + "the file name \"" + name + "\" leads out of data\\items\\\n");
        return false;
    };
    if (words.size() % 2 != 0) {
        error(words.size() == 1 ? "missing model name?" : "mismatched texture replacement pair?");
        return;
    }
    const long long object = ParseNumber(words[0]);
    if (object < 1) {
        error("object number must be >=1");
        return;
    }
    if (object > highest) {
        error("an object number greater than the max number was specified.");
        return;
    }

    // A model that does not load keeps the placeholder; the loader reports why.
    G::Model model;
    if (!confined(words[1]) || !LoadItemModel(model, words[1], &repeats)) return;
    G::Model& entry = m_models[static_cast<size_t>(object)];
    entry = model;
    for (size_t i = 2; i + 1 < words.size(); i += 2) {
        const std::string& name = words[i];
        if (!confined(words[i + 1])) continue;
        const std::string file = kItemFolder + words[i + 1];
        G::Texture texture;
        if (!texture.Load(file, G::TEXTYPE_FILE, true, true, &repeats)) {
            repeats.Write("Warning: Texture replacement failed to load, in loading an item: items.txt",
                          "Warning: Texture replacement failed to load, in loading an item: items.txt, line " +
                              std::to_string(lineNumber) + ", name: " + file + "\n");
            continue;
        }
        if (!entry.ReplaceTexture(name, texture, G::Texture(), nullptr))
            repeats.Write("Warning: Texture replacement operation failed, in loading an item: items.txt",
                          "Warning: Texture replacement operation failed, in loading an item: items.txt, line " +
                              std::to_string(lineNumber) + ", name: " + name + "\n");
    }
}

void RenderObjects::SetRange(int x0, int x1, int y0, int y1) {
    m_x0 = x0;
    m_x1 = x1;
    m_y0 = y0;
    m_y1 = y1;
}

void RenderObjects::Render() {
    G::SetCullMode(G::CULL_BACK);
    m_shader.Use();
    for (int y = m_y0; y < m_y1; ++y) {
        for (int x = m_x0; x < m_x1; ++x) {
            const int object = MapGetObject(x, y);
            if (object == 0 || object == kHiddenObject || static_cast<size_t>(object) >= m_models.size()) continue;
            G::Model& model = m_models[static_cast<size_t>(object)];
            Bone* root = model.GetRoot();
            if (!root) continue;
            root->SetPosition(Vector3(static_cast<float>(x), static_cast<float>(y), 0.0f), false);
            model.Draw(false);
        }
    }
}

}  // namespace QUOR

// JsonTextWriter writes JSON text token by token, in one of the two forms the
// library writes: the compact one-line form (one blank after every ',' and
// ':', nothing else outside strings) or the styled form of
// Json::Value::toStyledString (tab indentation, " : ", brackets on their own
// lines). Object members must be given in the library's member order (sorted
// by bytes) for the text to equal that of the same Json::Value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

namespace tavri {

enum class JsonTextLayout { kCompact, kStyled };

class JsonTextWriter {
 public:
  // Appends to out.
  JsonTextWriter(JsonTextLayout layout, std::string* out);

  void BeginObject() { Open(false); }
  void EndObject() { Close("{}", '}'); }
  void BeginArray() { Open(true); }
  void EndArray() { Close("[]", ']'); }
  // The name of the next member of the innermost object.
  void Key(std::string_view name);

  void Null() { Token("null"); }
  void Bool(bool value) { Token(value ? "true" : "false"); }
  void Int(int64_t value);
  void UInt(uint64_t value);
  void Real(double value);
  void String(std::string_view value);
  // A whole value. Comments are not written (see CarriesComments).
  void Value(const Json::Value& value);

 private:
  struct Frame {
    bool array;
    bool open;  // bracket written (the container has a child)
  };

  void BeforeValue();
  void AfterValue() { mIndented = false; }
  void Token(std::string_view token) {
    BeforeValue();
    mOut->append(token);
    AfterValue();
  }
  void Open(bool array);
  void Close(std::string_view empty, char bracket);
  void OpenBracket(Frame* frame);
  void NewLine(size_t depth);
  void Separator() { mOut->append(mStyled ? "," : ", "); }

  bool mStyled;
  std::string* mOut;
  std::vector<Frame> mFrames;
  // The styled writer's notion of a line already started at the indentation.
  bool mIndented = true;
};

// True when value or a value inside it carries a comment, which the styled
// text of the library shows and JsonTextWriter does not.
bool CarriesComments(const Json::Value& value);

// Pieces of the compact form, shared by the writers of the library.
// A real as the library prints it: %.17g, ".0" added when that shows neither a
// point nor an exponent; NaN as null and infinities as -1e+9999 and 1e+9999.
void AppendJsonReal(double value, std::string* out);
// A quoted string of the compact form: escapes as the styled writer writes
// them, except that bytes which are not UTF-8 are kept as they are.
void AppendCompactQuoted(std::string_view value, std::string* out);

}  // namespace tavri

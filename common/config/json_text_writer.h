// JsonTextWriter writes JSON text token by token, in one of the two forms the
// library writes: the compact one-line form (one blank after every ',' and
// ':', nothing else outside strings) or the styled form of
// Json::Value::toStyledString without its final line end (tab indentation,
// " : ", brackets on their own lines). Object members must be given in the
// library's member order (sorted by bytes) for the text to equal that of the
// same Json::Value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

namespace tavri {

enum class JsonTextLayout { kCompact, kStyled };

class JsonTextWriter {
 public:
  // The text is appended to out in pieces; Finish (or the destructor)
  // appends the rest.
  JsonTextWriter(JsonTextLayout layout, std::string* out);
  ~JsonTextWriter() { Finish(); }
  JsonTextWriter(const JsonTextWriter&) = delete;
  JsonTextWriter& operator=(const JsonTextWriter&) = delete;

  void Finish();

  void BeginObject() { Open(false); }
  void EndObject() { Close("{}", '}'); }
  void BeginArray() { Open(true); }
  void EndArray() { Close("[]", ']'); }
  // The name of the next member of the innermost object.
  void Key(std::string_view name);

  void Null() { Token("null", 4); }
  void Bool(bool value) { value ? Token("true", 4) : Token("false", 5); }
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
  static constexpr size_t kBufferSize = 4096;
  // Room for one number.
  static constexpr size_t kTokenRoom = 40;

  void Put(char c) {
    if (mUsed == kBufferSize) Flush();
    mBuffer[mUsed++] = c;
  }
  void Put(const char* text, size_t size) {
    if (size > kBufferSize - mUsed) {
      Flush();
      if (size > kBufferSize) {
        mOut->append(text, size);
        return;
      }
    }
    std::memcpy(mBuffer + mUsed, text, size);
    mUsed += size;
  }
  // At least kTokenRoom free bytes at the returned position; Commit(end) after.
  char* Room() {
    if (kBufferSize - mUsed < kTokenRoom) Flush();
    return mBuffer + mUsed;
  }
  void Commit(char* end) { mUsed = size_t(end - mBuffer); }
  void Flush() {
    mOut->append(mBuffer, mUsed);
    mUsed = 0;
  }

  void BeforeValue();
  void AfterValue() { mIndented = false; }
  void Token(const char* token, size_t size) {
    BeforeValue();
    Put(token, size);
    AfterValue();
  }
  void Open(bool array);
  void Close(std::string_view empty, char bracket);
  void OpenBracket(Frame* frame);
  void NewLine(size_t depth);
  void Separator() { mStyled ? Put(',') : Put(", ", 2); }
  void Quoted(std::string_view value);
  void CompactQuoted(std::string_view value);
  void StyledQuoted(std::string_view value);

  bool mStyled;
  std::string* mOut;
  std::vector<Frame> mFrames;
  // The styled writer's notion of a line already started at the indentation.
  bool mIndented = true;
  size_t mUsed = 0;
  char mBuffer[kBufferSize];
};

// True when value or a value inside it carries a comment, which the styled
// text of the library shows and JsonTextWriter does not.
bool CarriesComments(const Json::Value& value);

// Every text the library writes is valid JSON, which has no token for NaN or
// the infinities: JsonTextWriter writes such a real as 0.0, and a value handed
// to the JSON library's own writers first goes through WithFiniteReals, a copy
// with each of them replaced by 0.0 (comments kept). HasNonFiniteReal tells
// whether a copy is needed.
bool HasNonFiniteReal(const Json::Value& value);
Json::Value WithFiniteReals(const Json::Value& value);

}  // namespace tavri

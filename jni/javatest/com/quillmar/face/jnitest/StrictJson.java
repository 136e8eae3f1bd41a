package com.quillmar.face.jnitest;

/**
 * A strict JSON check, as an application's parser reads the texts of the library: the grammar
 * of RFC 8259 and nothing more (no NaN or Infinity, no comments, nothing after the value), and
 * every number finite as a double (1e+9999 is refused).
 */
public final class StrictJson {
  private final String text;
  private int at = 0;

  private StrictJson(String text) { this.text = text; }

  /** null when text is strict JSON, else what is wrong and where. */
  public static String problem(String text) {
    if (text == null) return "no text";
    StrictJson p = new StrictJson(text);
    try {
      p.blank();
      p.value(0);
      p.blank();
      if (p.at != text.length()) p.fail("text after the value");
      return null;
    } catch (IllegalArgumentException e) {
      return e.getMessage();
    }
  }

  private void fail(String what) {
    throw new IllegalArgumentException(what + " at " + at + " in: "
        + text.substring(0, Math.min(text.length(), 400)));
  }

  private char peek() { return at < text.length() ? text.charAt(at) : '\0'; }

  private void expect(char c) {
    if (peek() != c) fail("'" + c + "' expected");
    at++;
  }

  private void blank() {
    while (at < text.length() && " \t\n\r".indexOf(text.charAt(at)) >= 0) at++;
  }

  private void value(int depth) {
    if (depth > 512) fail("nesting too deep");
    char c = peek();
    if (c == '{') {
      at++;
      blank();
      if (peek() == '}') { at++; return; }
      while (true) {
        blank();
        string();
        blank();
        expect(':');
        blank();
        value(depth + 1);
        blank();
        if (peek() == ',') { at++; continue; }
        expect('}');
        return;
      }
    } else if (c == '[') {
      at++;
      blank();
      if (peek() == ']') { at++; return; }
      while (true) {
        blank();
        value(depth + 1);
        blank();
        if (peek() == ',') { at++; continue; }
        expect(']');
        return;
      }
    } else if (c == '"') {
      string();
    } else if (text.startsWith("true", at)) {
      at += 4;
    } else if (text.startsWith("false", at)) {
      at += 5;
    } else if (text.startsWith("null", at)) {
      at += 4;
    } else {
      number();
    }
  }

  private void string() {
    expect('"');
    while (true) {
      if (at >= text.length()) fail("unterminated string");
      char c = text.charAt(at++);
      if (c == '"') return;
      if (c < 0x20) fail("control character in a string");
      if (c == '\\') {
        char e = peek();
        at++;
        if (e == 'u') {
          for (int i = 0; i < 4; i++) {
            if (Character.digit(peek(), 16) < 0) fail("bad \\u escape");
            at++;
          }
        } else if ("\"\\/bfnrt".indexOf(e) < 0) {
          fail("bad escape");
        }
      }
    }
  }

  private void digits() {
    int start = at;
    while (peek() >= '0' && peek() <= '9') at++;
    if (at == start) fail("digit expected");
  }

  private void number() {
    int start = at;
    if (peek() == '-') at++;
    if (peek() == '0') {
      at++;
    } else {
      digits();
    }
    if (peek() == '.') {
      at++;
      digits();
    }
    if (peek() == 'e' || peek() == 'E') {
      at++;
      if (peek() == '+' || peek() == '-') at++;
      digits();
    }
    if (Double.isInfinite(Double.parseDouble(text.substring(start, at)))) {
      at = start;
      fail("number beyond double");
    }
  }
}

// The window protocol (shell/common/window_protocol.hpp) and its link
// (window_link.hpp): every message as the line it has always been, lines that
// are none of them and what they are answered with, the line's bound, and
// lines as a pipe delivers them, in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/runtime/line_splitter.hpp"
#include "shell/common/window_link.hpp"
#include "shell/common/window_protocol.hpp"

using namespace mv;
using namespace mv::shell;
using nlohmann::json;

namespace {

// Checks the window protocol in both directions, mostly with tables: a message and its exact line,
// a bad line and the reason given for it, chunks of bytes and what the reader hands over. line_of
// writes, the decode functions read, and answer_to turns a failure into the error to send back, or
// into nothing. A LinkReader carries state from one chunk to the next, so each table case starts a
// fresh one. The helper here gives a decoded line a text that none of the expected reasons equals,
// so a line wrongly accepted shows up readably.
template <class M>
std::string decode_failure(const wire::Decoded<M>& d) {
  return d.message ? "(decoded)" : d.failure.detail;
}

// The lines an installed version and its window write today, byte for byte.
TEST(WindowProtocol, EveryOrderIsTheLineItHasAlwaysBeen) {
  // The line is kept without its newline, since the decoder takes it that way and only the writer
  // adds one.
  struct Case {
    wire::Order order;
    std::string line;
  };
  // The keys stand in alphabetical order, whatever the order of the members: Reply{7, true, ...}
  // is written as id, ok, op, payload. A payload is JSON carried as a text, so its quotes are
  // escaped and it is not nested as an object. The ping's id is the largest unsigned 64-bit
  // number, which would not survive a detour through a signed integer or a double.
  const std::vector<Case> cases = {
      {wire::Open{"mv://app/"}, R"({"op":"open","url":"mv://app/"})"},
      {wire::Show{}, R"({"op":"show"})"},
      {wire::Hide{}, R"({"op":"hide"})"},
      {wire::Minimize{}, R"({"op":"minimize"})"},
      {wire::Title{"MV Cuentra · Configuración"}, R"({"op":"title","text":"MV Cuentra · Configuración"})"},
      {wire::Reply{7, true, R"({"version":"x"})"},
       R"({"id":7,"ok":true,"op":"reply","payload":"{\"version\":\"x\"}"})"},
      {wire::Reply{-3, false, "\"no\""}, R"({"id":-3,"ok":false,"op":"reply","payload":"\"no\""})"},
      {wire::Event{"update-available", "{}"}, R"({"name":"update-available","op":"event","payload":"{}"})"},
      {wire::RunJs{"1", wire::World::main}, R"({"op":"run_js","script":"1","world":"main"})"},
      {wire::RunJs{"x()", wire::World::app}, R"j({"op":"run_js","script":"x()","world":"app"})j"},
      {wire::CookieSet{"mv_session=abc; path=/", "http://127.0.0.1:8000/"},
       R"({"cookie":"mv_session=abc; path=/","op":"cookie_set","origin":"http://127.0.0.1:8000/"})"},
      {wire::CookieDelete{"mv_session=; Path=/", "http://127.0.0.1/"},
       R"({"cookie":"mv_session=; Path=/","op":"cookie_delete","origin":"http://127.0.0.1/"})"},
      {wire::Ping{18446744073709551615ull}, R"({"id":18446744073709551615,"op":"ping"})"},
      {wire::Error{"orden desconocida: «x»"}, R"({"detail":"orden desconocida: «x»","op":"error"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto line = line_of(c.order);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, c.line + "\n");
    const auto back = decode_order_line(c.line);
    // ASSERT leaves the test here, because the next lines dereference the message and must not run
    // without one.
    ASSERT_TRUE(back.message) << back.failure.detail;
    EXPECT_EQ(*back.message, c.order);
    // The expected name is taken from the written line by a separate parse, so type_of is held to
    // the wire name and not to a second list in this test.
    EXPECT_EQ(wire::type_of(*back.message), json::parse(c.line)["op"].get<std::string>());
  }
}

TEST(WindowProtocol, EveryReportIsTheLineItHasAlwaysBeen) {
  struct Case {
    wire::Report report;
    std::string line;
  };
  // The two state rows carry opposite values, so swapping visible and minimized on the way out or
  // in would fail both. Error exists among orders too, and there its name stands under «op»
  // instead of «ev».
  const std::vector<Case> cases = {
      {wire::Invoke{41, "test_cameras", "{}"}, R"({"args":"{}","ev":"invoke","id":41,"name":"test_cameras"})"},
      {wire::UrlChanged{"mv://app/index.html#camaras"}, R"({"ev":"url","url":"mv://app/index.html#camaras"})"},
      {wire::Loaded{"http://127.0.0.1:8123/panel/"}, R"({"ev":"loaded","url":"http://127.0.0.1:8123/panel/"})"},
      {wire::State{true, false}, R"({"ev":"state","minimized":false,"visible":true})"},
      {wire::State{false, true}, R"({"ev":"state","minimized":true,"visible":false})"},
      {wire::Close{}, R"({"ev":"close"})"},
      {wire::CookieAdded{"mv_session=abc; HttpOnly"}, R"({"cookie":"mv_session=abc; HttpOnly","ev":"cookie_added"})"},
      {wire::CookieRemoved{"a=b"}, R"({"cookie":"a=b","ev":"cookie_removed"})"},
      {wire::Pong{4242}, R"({"ev":"pong","id":4242})"},
      {wire::RuntimeMissing{"no WebView2"}, R"({"detail":"no WebView2","ev":"runtime_missing"})"},
      {wire::Error{"la línea no es un objeto JSON"}, R"({"detail":"la línea no es un objeto JSON","ev":"error"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto line = line_of(c.report);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, c.line + "\n");
    const auto back = decode_report_line(c.line);
    ASSERT_TRUE(back.message) << back.failure.detail;
    EXPECT_EQ(*back.message, c.report);
    EXPECT_EQ(wire::type_of(*back.message), json::parse(c.line)["ev"].get<std::string>());
  }
}

// Fields another version may add are no reason to refuse a message.
TEST(WindowProtocol, FieldsItDoesNotKnowAreIgnored) {
  const auto order = decode_order_line(R"({"op":"show","since":"v2"})");
  ASSERT_TRUE(order.message);
  EXPECT_EQ(*order.message, wire::Order(wire::Show{}));
  const auto report = decode_report_line(R"({"ev":"pong","id":3,"late":true})");
  ASSERT_TRUE(report.message);
  EXPECT_EQ(*report.message, wire::Report(wire::Pong{3}));
}

TEST(WindowProtocol, ALineThatIsNoOrderSaysWhatWasWrongWithIt) {
  struct Case {
    std::string line;
    std::string detail;
    std::string type;
  };
  // The rows go from no JSON object, through no or an unknown «op», to one missing or mistyped
  // field. A null counts as a wrong type, not as a missing field. An id of 18446744073709551615 is
  // refused in a reply, whose id is signed, though a ping takes it. In the last row the name is
  // cut after 39 letters, since one byte more would keep only half of the two-byte ñ.
  const std::vector<Case> cases = {
      {"not json", "la línea no es un objeto JSON", ""},
      {"", "la línea no es un objeto JSON", ""},
      {"[1,2]", "la línea no es un objeto JSON", ""},
      {R"("open")", "la línea no es un objeto JSON", ""},
      {"{}", "no dice qué orden es (le falta «op»)", ""},
      {R"({"op":5})", "no dice qué orden es (le falta «op»)", ""},
      {R"({"ev":"close"})", "no dice qué orden es (le falta «op»)", ""},
      {R"({"op":"no-such-order"})", "orden desconocida: «no-such-order»", "no-such-order"},
      {R"({"op":"open"})", "a «open» le falta «url»", "open"},
      {R"({"op":"title","text":5})", "en «title», «text» no es un texto", "title"},
      {R"({"op":"title","text":null})", "en «title», «text» no es un texto", "title"},
      {R"({"op":"reply","ok":true,"payload":"1"})", "a «reply» le falta «id»", "reply"},
      {R"({"op":"reply","id":"7","ok":true,"payload":"1"})", "en «reply», «id» no es un número entero", "reply"},
      {R"({"op":"reply","id":7.5,"ok":true,"payload":"1"})", "en «reply», «id» no es un número entero", "reply"},
      {R"({"op":"reply","id":18446744073709551615,"ok":true,"payload":"1"})", "en «reply», «id» no es un número entero",
       "reply"},
      {R"({"op":"reply","id":7,"ok":1,"payload":"1"})", "en «reply», «ok» no es verdadero ni falso", "reply"},
      {R"({"op":"reply","id":7,"ok":true,"payload":{}})", "en «reply», «payload» no es un texto", "reply"},
      {R"({"op":"run_js","script":"1","world":"isolated"})", "en «run_js», «world» no es «main» ni «app»", "run_js"},
      {R"({"op":"run_js","script":"1"})", "a «run_js» le falta «world»", "run_js"},
      {R"({"op":"ping","id":-1})", "en «ping», «id» no es un número entero positivo", "ping"},
      {R"({"op":"cookie_set","cookie":"a=b"})", "a «cookie_set» le falta «origin»", "cookie_set"},
      {R"({"op":"error"})", "a «error» le falta «detail»", "error"},
      // A name from the other end is repeated short, and never cut inside a character.
      {R"({"op":")" + std::string(39, 'x') + "ñandú\"}", "orden desconocida: «" + std::string(39, 'x') + "…»",
       std::string(39, 'x') + "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto d = decode_order_line(c.line);
    ASSERT_FALSE(d.message);
    EXPECT_EQ(d.failure.detail, c.detail);
    EXPECT_EQ(d.failure.type, c.type);
    // Only a page's invoke carries a call number, so a failed order has none to keep.
    EXPECT_FALSE(d.failure.call);
    // Said back to the sender, except an error that was itself unreadable.
    const auto answer = answer_to(d.failure);
    // An error answered with another error could go back and forth between the two ends without
    // stop.
    if (c.type == "error") {
      EXPECT_FALSE(answer);
    } else {
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->detail, c.detail);
    }
  }
}

TEST(WindowProtocol, ALineThatIsNoReportSaysWhatWasWrongAndAPageCallKeepsItsNumber) {
  struct Case {
    std::string line;
    std::string detail;
    std::optional<std::int64_t> call;  // a call the app must still refuse
  };
  // The number is kept only when it can be read itself: id 9 survives a bad args or a missing
  // name, while "9" as a text leaves nothing to refuse by. The pong's id is no call number, so it
  // is not kept either.
  const std::vector<Case> cases = {
      {"{", "la línea no es un objeto JSON", std::nullopt},
      {R"({"op":"show"})", "no dice qué aviso es (le falta «ev»)", std::nullopt},
      {R"({"ev":"fly"})", "aviso desconocido: «fly»", std::nullopt},
      {R"({"ev":"state","visible":true})", "a «state» le falta «minimized»", std::nullopt},
      {R"({"ev":"pong","id":"1"})", "en «pong», «id» no es un número entero positivo", std::nullopt},
      {R"({"ev":"invoke","id":9,"name":"go_config","args":{}})", "en «invoke», «args» no es un texto", 9},
      {R"({"ev":"invoke","id":9,"args":"{}"})", "a «invoke» le falta «name»", 9},
      {R"({"ev":"invoke","name":"go_config","args":"{}"})", "a «invoke» le falta «id»", std::nullopt},
      {R"({"ev":"invoke","id":"9","name":"go_config","args":"{}"})", "en «invoke», «id» no es un número entero",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto d = decode_report_line(c.line);
    // Compared as text and not asserted first, so one row that decodes by mistake does not stop
    // the rows after it.
    EXPECT_EQ(decode_failure(d), c.detail);
    EXPECT_EQ(d.failure.call, c.call);
  }
  EXPECT_FALSE(answer_to(decode_report_line(R"({"ev":"error","detail":7})").failure))
      << "an error is never answered, not even one that does not decode";
}

// What one feed of bytes hands over, as text: each order's type, or "!" and why not.
std::vector<std::string> feed(LinkReader& reader, const std::vector<std::string>& chunks) {
  // The same reader takes all the chunks in turn, so a line begun in one is finished by a later
  // one; a chunk may yield no entry, one or several.
  std::vector<std::string> out;
  for (const std::string& chunk : chunks)
    read_orders(reader, chunk, [&](wire::Decoded<wire::Order> d) {
      out.push_back(d.message ? wire::type_of(*d.message) : "! " + d.failure.detail);
    });
  return out;
}

TEST(WindowLink, LinesArriveWholeHoweverThePipeCutsThem) {
  struct Case {
    std::string what;
    std::vector<std::string> chunks;
    std::vector<std::string> orders;
  };
  std::vector<std::string> bytes;
  // Each character becomes a chunk of its own, newlines included, which puts a cut at every
  // possible place in both lines.
  for (char c : std::string(R"({"op":"open","url":"mv://app/"})"
                            "\n"
                            R"({"op":"show"})"
                            "\n"))
    bytes.emplace_back(1, c);
  // In the row cut inside a string, the \n sits in a raw literal: it is a backslash and an n, part
  // of the JSON text, and the line ends only with the third chunk. The unfinished row expects
  // nothing for its second line, not even a failure. An empty line is not skipped but decoded, and
  // fails like other text that is no object.
  const std::vector<Case> cases = {
      {"two in one chunk", {"{\"op\":\"hide\"}\n{\"op\":\"show\"}\n"}, {"hide", "show"}},
      {"one byte at a time", bytes, {"open", "show"}},
      {"cut inside a string", {R"({"op":"title","te)", R"(xt":"a\nb"})", "\n"}, {"title"}},
      {"an unfinished line waits", {"{\"op\":\"show\"}\n{\"op\":\"hi"}, {"show"}},
      {"an empty line is no order", {"\n{\"op\":\"show\"}\n"}, {"! la línea no es un objeto JSON", "show"}},
      {"a bad line between good ones",
       {"{\"op\":\"show\"}\nnot json\n{\"op\":\"hide\"}\n"},
       {"show", "! la línea no es un objeto JSON", "hide"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkReader reader;
    EXPECT_EQ(feed(reader, c.chunks), c.orders);
  }
}

TEST(WindowLink, ALineOverTheBoundIsAnsweredOnceWhereItBeganAndTheNextLineCounts) {
  const std::string show = R"({"op":"show"})";  // 13 bytes
  const std::string too_long = "! la línea es más larga que el límite de 13 bytes";
  struct Case {
    std::string what;
    std::vector<std::string> chunks;
    std::vector<std::string> orders;
  };
  // The bound leaves out the newline, so 13 bytes and a newline pass, while the added space makes
  // 14 and fails. In the row across chunks the first chunk is exactly 13 bytes with no newline
  // yet, so only the second one takes the line over; the rest of it is then dropped up to its
  // newline, and there is still just one answer.
  const std::vector<Case> cases = {
      {"at the bound", {show + "\n"}, {"show"}},
      {"one over",
       {R"({"op":"show" })"
        "\n" +
        show + "\n"},
       {too_long, "show"}},
      {"over across chunks, its tail never read",
       {"{\"op\":\"show\",", " \"x\":1}\n", show + "\n"},
       {too_long, "show"}},
      // What follows the bound on that line looks like an order: still part of the dropped line.
      {"a forged order behind the bound", {std::string(20, ' ') + show + "\n" + show + "\n"}, {too_long, "show"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkReader reader;
    // Lowered before the first byte is fed, so that short literals can reach the bound; the
    // expected text names the same 13.
    reader.lines.max_line = show.size();
    EXPECT_EQ(feed(reader, c.chunks), c.orders);
  }
}

// The real bound, on both ends: the writer never makes a line the reader drops.
TEST(WindowLink, TheWriterAndTheReaderShareTheRealBound) {
  // What a title costs besides its text: {"op":"title","text":""} is 24 bytes.
  const std::size_t frame = line_of(wire::Order(wire::Title{""}))->size() - 1;  // without its newline
  // An x needs no escaping in JSON, so each one adds exactly one byte and the line comes to
  // kMaxMessageLine.
  const std::string at_bound(kMaxMessageLine - frame, 'x');
  const auto fits = line_of(wire::Order(wire::Title{at_bound}));
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), kMaxMessageLine + 1);
  EXPECT_FALSE(line_of(wire::Order(wire::Title{at_bound + "x"})));
  // An invoke has more around its text than a title, so the same text is already too long for it;
  // this shows that reports are bounded as orders are.
  EXPECT_FALSE(line_of(wire::Report(wire::Invoke{1, "setup_local", at_bound})));

  LinkReader reader;
  std::vector<std::string> seen;
  auto note = [&](wire::Decoded<wire::Order> d) {
    // Three letters are enough to tell that the long title arrived, and they keep a failure's
    // output readable.
    seen.push_back(d.message ? std::get<wire::Title>(*d.message).text.substr(0, 3) : d.failure.detail);
  };
  read_orders(reader, *fits, note);
  std::string over = *fits;
  // The line ends in a quote, a brace and a newline, so three back from the end is just before the
  // closing quote: the title grows by one x and the JSON stays valid. It has to be made by hand,
  // because line_of refuses to write it.
  over.insert(over.size() - 3, "x");
  read_orders(reader, over, note);
  // Length alone decides the second result, as the line would otherwise decode.
  EXPECT_EQ(seen, (std::vector<std::string>{"xxx", too_long_line_text()}));
}

}  // namespace

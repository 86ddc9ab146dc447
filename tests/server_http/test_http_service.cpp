#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server_http/http_test_support.h"

namespace fs = std::filesystem;

namespace pravel::test {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Sends the headers and the start of a 100,000-byte upload, then one byte every 200 ms
// (`trickle`) or nothing, until the server answers (at most 60 s); returns the answer, and
// whether the server then ended the connection.
struct SlowUpload {
    // The raw bytes as received, status line and headers included, or "no connection" if the
    // connect failed.
    std::string answer;
    // True only if the server ended the connection in order; a receive error or a timeout leaves
    // it false.
    bool closed = false;
};

// The declared length is never reached: at most 300 single bytes follow the short start, so an
// answer has to come while the body is still incomplete. The socket is closed on both ways out.
SlowUpload slow_upload(int port, bool trickle) {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return {"no connection", false};
    }
    // The empty line after Content-Length ends the headers. What follows is already body: one file
    // part opened with boundary B and four bytes of its content, without a closing boundary.
    const std::string start =
        "POST /convert HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
        "boundary=B\r\nContent-Length: 100000\r\n\r\n--B\r\nContent-Disposition: form-data; "
        "name=\"files\"; filename=\"a.odt\"\r\n\r\nxxxx";
    (void)::send(socket, start.data(), start.size(), MSG_NOSIGNAL);
    // The answer is read until the server ends the connection, which it must do; bounded.
    const timeval limit{30, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    bool closed = false;
    // The wait in poll is also the pace of the trickle: 300 rounds of 200 ms make up the 60 s, and
    // a round without input sends one byte.
    for (int round = 0; round < 300; ++round) {
        pollfd readable{socket, POLLIN, 0};
        // poll also reports a hang-up or an error, so a connection that ends without an answer
        // leaves the loop too, with nothing in answer.
        if (::poll(&readable, 1, 200) > 0) {
            char buffer[4096];
            ssize_t got = 0;
            // Reads on after the first piece, as an answer may arrive in several. recv gives 0
            // when the server has ended the connection and -1 on an error or after the 30 s
            // receive limit, so only 0 counts as closed.
            while ((got = ::recv(socket, buffer, sizeof buffer, 0)) > 0) {
                answer.append(buffer, static_cast<std::size_t>(got));
            }
            closed = got == 0;
            break;
        }
        // MSG_NOSIGNAL turns a write to a connection the server has already ended into an error
        // return. Without it SIGPIPE would end the whole test program.
        if (trickle) (void)::send(socket, "x", 1, MSG_NOSIGNAL);
    }
    ::close(socket);
    return {answer, closed};
}

// Every answer that needs no office, from one table. The stand-in's own answers follow.
TEST(HttpService, BadRequestsAreAnsweredWithTheirCodeAndName) {
    const ScratchDir scratch;
    // The line end is not part of the token: the requests below send s3cret alone and are
    // accepted.
    write_file(scratch / "token", "s3cret\n");
    RunningServer server(scratch,
                         {"--token-file", (scratch / "token").string(), "--max-upload", "64K"});
    ASSERT_TRUE(server.ready());
    write_file(scratch / "a.docx", "small");
    // The two files lie on either side of the 64K limit: 5 bytes and the form around them fit,
    // 102,400 bytes do not.
    write_file(scratch / "big.docx", std::string(100 * 1024, 'x'));
    const std::string auth = "Authorization: Bearer s3cret";
    const std::string file = "files=@" + (scratch / "a.docx").string();
    const std::string big = "files=@" + (scratch / "big.docx").string();

    struct Case {
        const char* what;
        // Passed to curl as they stand, so a row can change the credential, the method or the form
        // fields.
        std::vector<std::string> arguments;
        int code;
        // Looked for anywhere in the answer, so a row needs only the telling part of the reason.
        std::string body;
    };
    // The reasons are searched for in the raw JSON, where a quote inside a string is escaped. The
    // first row therefore spells backslash and quote, which takes three backslashes and a quote in
    // C++.
    const std::vector<Case> cases = {
        {"no token", {"-F", file}, 401, "a valid \\\"Authorization: Bearer\\\" token is needed"},
        {"wrong token", {"-H", "Authorization: Bearer s3crex", "-F", file}, 401, "token"},
        {"token of another scheme",
         {"-H", "Authorization: Basic s3cret", "-F", file},
         401,
         "token"},
        {"no file", {"-H", auth, "-F", "level=PDF"}, 400, "no file"},
        {"empty body", {"-H", auth, "-X", "POST"}, 400, "expected multipart/form-data"},
        {"a file part without a name",
         {"-H", auth, "-F", "files=plain text"},
         400,
         "part 'files' has no file name"},
        {"oversized body", {"-H", auth, "-F", big}, 413, ""},
        {"oversized body, chunked",
         {"-H", auth, "-H", "Transfer-Encoding: chunked", "-F", big},
         413,
         ""},
        {"unknown level",
         {"-H", auth, "-F", file, "-F", "level=PDFX"},
         400,
         "field 'level': value 'PDFX' is unexpected"},
        {"bad page range",
         {"-H", auth, "-F", file, "-F", "first=abc"},
         400,
         "field 'first': value 'abc' is not a number"},
        {"unknown field",
         {"-H", auth, "-F", file, "-F", "sheets=1-2"},
         400,
         "unknown field 'sheets'"},
        {"a field sent as a file",
         {"-H", auth, "-F", file, "-F", "level=@" + (scratch / "a.docx").string()},
         400,
         "field 'level' is sent as a file"},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = curl(scratch, server.url("/convert"), c.arguments);
        EXPECT_EQ(answer.code, c.code) << c.what << ": " << answer.body;
        EXPECT_TRUE(contains(answer.body, c.body)) << c.what << ": " << answer.body;
        // Answers to oversized bodies are left out of the content type check; every other row has
        // to give its reason as JSON.
        if (c.code != 413) {
            EXPECT_EQ(answer.header("Content-Type"), "application/json") << c.what;
        }
    }
    // That API's PDF routes check the credential first and then the size, as the conversion
    // routes do, also the one this server does not implement.
    for (const char* route : {"/forms/pdfengines/merge", "/forms/pdfengines/metadata/read",
                              "/merge", "/forms/pdfengines/stamp"}) {
        // The small file is sent without a credential, so 401 cannot come from the size. With the
        // credential the big file gets 413, except on the stamp route, where 404 comes before any
        // verdict on the size.
        EXPECT_EQ(curl(scratch, server.url(route), {"-F", file}).code, 401) << route;
        EXPECT_EQ(curl(scratch, server.url(route), {"-H", auth, "-F", big}).code,
                  std::string(route) == "/forms/pdfengines/stamp" ? 404 : 413)
            << route;
    }
    // The health and version routes need no token, for load balancers.
    EXPECT_EQ(curl(scratch, server.url("/health"), {}).code, 200);
    // An unknown path outside the API gets its 404 without a token, unlike the stamp route above,
    // which asks for the credential first.
    EXPECT_EQ(curl(scratch, server.url("/nowhere"), {}).code, 404);

    // A client's path never leaves the request's folder: the PDF is named from its base name.
    const HttpAnswer escaped =
        curl(scratch, server.url("/convert"), {"-H", auth, "-F", file + ";filename=../../x.docx"});
    EXPECT_EQ(escaped.code, 200) << escaped.body;
    EXPECT_EQ(escaped.header("Content-Disposition"),
              "attachment; filename=\"x.pdf\"; filename*=UTF-8''x.pdf");
    EXPECT_TRUE(contains(escaped.body, "extension=.docx"));
    // These are two places that "../../" could lead to from a folder below the server's temporary
    // folder.
    EXPECT_FALSE(fs::exists(scratch / "x.docx"));
    EXPECT_FALSE(fs::exists(server.tmp() / "x.docx"));
    // Compared with an empty list rather than counted, so that a failure prints the names of what
    // was left.
    EXPECT_EQ(server.leftovers(), std::vector<std::string>{});
}

TEST(HttpService, AnswersCarryThePdfsTheReasonsAndTheRequestId) {
    const ScratchDir scratch;
    RunningServer server(scratch, {"--jobs", "2"});
    ASSERT_TRUE(server.ready());
    // The names choose the outcomes: a.docx and b.ods convert, fail-locked reports a password,
    // timeout-long a timeout and fault-x a fault of the server. The content differs per file, so
    // an answer shows which document it came from.
    for (const char* name :
         {"a.docx", "b.ods", "fail-locked.docx", "timeout-long.odt", "fault-x.odt"}) {
        write_file(scratch / name, std::string("content of ") + name);
    }
    const auto part = [&](const std::string& name) {
        return "files=@" + (scratch / name).string();
    };

    // One file: its PDF, named as the command line names it, with the options of the fields.
    const HttpAnswer one =
        curl(scratch, server.url("/convert"),
             {"-H", "X-Request-Id: client-id-1", "-F", part("a.docx"), "-F", "level=PDFA2", "-F",
              "first=2", "-F", "last=3", "-F", "images=Print", "-F", "whole_sheet=true"});
    ASSERT_EQ(one.code, 200) << one.body;
    EXPECT_EQ(one.header("Content-Type"), "application/pdf");
    EXPECT_EQ(one.header("Content-Disposition"),
              "attachment; filename=\"a.pdf\"; filename*=UTF-8''a.pdf");
    EXPECT_EQ(one.header("X-Request-Id"), "client-id-1");
    EXPECT_EQ(one.body,
              "%PDF-stand-in variant=1 level=1 range=2-3 print=1 large=0 "
              "custom=WHOLESPREADSHEETLAYOUT; extension=.docx\ncontent of a.docx");

    // Several: a ZIP, named as in one output folder, numbered on clashes.
    const HttpAnswer several = curl(
        scratch, server.url("/convert"),
        {"-F", part("a.docx"), "-F", part("b.ods"), "-F", part("a.docx") + ";filename=sub/a.docx"});
    ASSERT_EQ(several.code, 200) << several.body;
    EXPECT_EQ(several.header("Content-Type"), "application/zip");
    write_file(scratch / "answer.zip", several.body);
    // The entries keep the order of the uploads. "sub/a.docx" loses its folder and would become a
    // second a.pdf, so it gets the number _0001.
    EXPECT_EQ(zip_names(scratch / "answer.zip"),
              (std::vector<std::string>{"a.pdf", "b.pdf", "a_0001.pdf"}));

    // A document without a PDF: its reason, naming it as the client did, never a server path.
    const HttpAnswer failed = curl(scratch, server.url("/convert"),
                                   {"-F", part("a.docx"), "-F", part("fail-locked.docx")});
    // One document without a PDF decides the whole answer: a.docx could be converted, yet the
    // client gets the reason for the other one and no partial ZIP.
    EXPECT_EQ(failed.code, 422);
    EXPECT_EQ(failed.body,
              "{\"document\": \"fail-locked.docx\", \"error\": \"'fail-locked.docx' is "
              "password-protected\"}\n");
    const HttpAnswer late = curl(scratch, server.url("/convert"), {"-F", part("timeout-long.odt")});
    EXPECT_EQ(late.code, 504);
    EXPECT_EQ(late.body,
              "{\"document\": \"timeout-long.odt\", \"error\": \"'timeout-long.odt' took "
              "longer than 120 s\"}\n");
    const HttpAnswer fault = curl(scratch, server.url("/convert"), {"-F", part("fault-x.odt")});
    EXPECT_EQ(fault.code, 500);
    for (const HttpAnswer* answer : {&failed, &late, &fault}) {
        EXPECT_FALSE(contains(answer->body, server.tmp().string())) << answer->body;
        // These three requests carried no X-Request-Id, so the server made up one of 16
        // characters; the client's own id was handed back unchanged above.
        EXPECT_EQ(answer->header("X-Request-Id").size(), 16u);
    }

    const HttpAnswer health = curl(scratch, server.url("/health"), {});
    // The two ready offices are those of "--jobs 2". None is busy and the queue is empty because
    // each request so far was answered before the next one was sent.
    EXPECT_EQ(health.code, 200);
    // Pravel's keys first, then that API's "details", whose timestamp is the answer's.
    const std::string earlier_keys =
        "{\"status\": \"ready\", \"offices_ready\": 2, \"offices_busy\": 0, "
        "\"queue\": 0, \"version\": \"0.0.0-stand-in\", ";
    // Only the beginning is compared, as the timestamp further on differs from run to run.
    EXPECT_EQ(health.body.substr(0, earlier_keys.size()), earlier_keys) << health.body;
    EXPECT_TRUE(contains(health.body,
                         "\"details\": {\"libreoffice\": {\"status\": \"up\", "
                         "\"timestamp\": \"20"))
        << health.body;
    EXPECT_EQ(curl(scratch, server.url("/version"), {}).body,
              "{\"name\": \"pravel-server\", \"version\": \"0.0.0-stand-in\"}\n");
    EXPECT_EQ(server.leftovers(), std::vector<std::string>{});

    // The server has to be told to end before finish() can give its exit status and the complete
    // error text, which is read as the log below.
    kill(server.pid(), SIGTERM);
    const RunResult ended = server.process().finish();
    EXPECT_EQ(ended.status, 0) << ended.err;
    // One JSON line per request after the line naming the port.
    const std::vector<std::string> lines = lines_of(ended.err);
    // Eight is the line naming the port plus seven requests: five conversions, /health and
    // /version. The assertion also guards the indexing below, where lines[1] to lines[3] are the
    // first three conversions in the order they were sent.
    ASSERT_GE(lines.size(), 8u) << ended.err;
    EXPECT_TRUE(contains(lines[1],
                         "\"request_id\": \"client-id-1\", \"route\": \"POST /convert\", "
                         "\"status\": 200, \"bytes_in\": "))
        << lines[1];
    // The closing brace belongs to the search: it keeps 1 from matching 10 and shows that
    // "documents" is the last key.
    EXPECT_TRUE(contains(lines[1], "\"documents\": 1}")) << lines[1];
    EXPECT_TRUE(contains(lines[2], "\"status\": 200")) << lines[2];
    EXPECT_TRUE(contains(lines[2], "\"documents\": 3}")) << lines[2];
    EXPECT_TRUE(contains(lines[3], "\"status\": 422")) << lines[3];
    EXPECT_TRUE(fs::is_empty(server.tmp()));
}

// The faults of the server: each answered with its own status and a reason that names no path
// of the server; the server's fault outranks a document's failure in the same request. The
// stand-in knows no office, so no answer names one.
TEST(HttpService, FaultsOfTheServerAreAnsweredWithTheirReason) {
    const ScratchDir scratch;
    RunningServer server(scratch, {"--jobs", "2"});
    ASSERT_TRUE(server.ready());
    for (const char* name :
         {"a.docx", "fail-b.docx", "fault-c.odt", "crash-d.docx", "full-e.odt"}) {
        write_file(scratch / name, std::string("content of ") + name);
    }
    struct Case {
        std::vector<std::string> documents;
        int code;
        // The bare reason, shared by both routes: /convert wraps it in a JSON object, the other
        // route sends it as a line of text.
        std::string error;
    };
    const std::string no_space = "no space left in the server's temporary folder";
    // The mixed rows fix the ranking. A crash or a full folder wins over converted and failed
    // documents, and a crash wins over a full folder even when the full one was uploaded first, as
    // the last row shows with 500 instead of 507.
    const std::vector<Case> cases = {
        {{"fault-c.odt"}, 500, "the server could not convert the documents"},
        {{"crash-d.docx"}, 500, "the office ended while converting 'crash-d.docx' (signal 9)"},
        {{"a.docx", "crash-d.docx"},
         500,
         "the office ended while converting 'crash-d.docx' (signal 9)"},
        {{"full-e.odt"}, 507, no_space},
        {{"a.docx", "fail-b.docx", "full-e.odt"}, 507, no_space},
        {{"full-e.odt", "crash-d.docx"},
         500,
         "the office ended while converting 'crash-d.docx' (signal 9)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.documents.back());
        std::vector<std::string> arguments;
        for (const std::string& name : c.documents) {
            arguments.insert(arguments.end(), {"-F", "files=@" + (scratch / name).string()});
        }
        const HttpAnswer answer = curl(scratch, server.url("/convert"), arguments);
        EXPECT_EQ(answer.code, c.code) << answer.body;
        EXPECT_EQ(answer.body, "{\"error\": \"" + c.error + "\"}\n");
        EXPECT_EQ(answer.header("Pravel-Office-Version"), "");
        // The raw headers are searched as well, since header() alone would not tell a missing
        // header from one sent without a value.
        EXPECT_FALSE(contains(answer.headers, "Pravel-Office-Version")) << answer.headers;
        // That API's route answers the same in its own form.
        const HttpAnswer theirs =
            curl(scratch, server.url("/forms/libreoffice/convert"), arguments);
        EXPECT_EQ(theirs.code, c.code) << theirs.body;
        EXPECT_EQ(theirs.body, c.error + "\n");
    }
    EXPECT_EQ(server.leftovers(), std::vector<std::string>{});
}

// An upload that does not fit into the server's temporary folder: 507, not a malformed request
// nor a document's fault; the next request that fits is served, and nothing of the first stays.
TEST(HttpService, AnUploadThatDoesNotFitGets507AndTheServerGoesOn) {
    const ScratchDir scratch;
    // Mounted before the server starts, so that its temporary folder is the small file system from
    // the beginning. Being declared first, it is also destroyed after the server.
    const TmpfsMount small(scratch / "tmp", "1m");
    // Where the mount cannot be made, the test is skipped with the reason instead of failing.
    if (!small.available()) GTEST_SKIP() << small.why();
    RunningServer server(scratch, {"--jobs", "1"});
    ASSERT_TRUE(server.ready());
    // 2 << 20 is 2,097,152 bytes, twice the size of the mount, so storing the upload is bound to
    // run out of space.
    write_file(scratch / "big.odt", std::string(2 << 20, 'x'));
    write_file(scratch / "a.odt", "small");
    for (const char* route : {"/convert", "/forms/libreoffice/convert"}) {
        SCOPED_TRACE(route);
        const HttpAnswer full =
            curl(scratch, server.url(route), {"-F", "files=@" + (scratch / "big.odt").string()});
        EXPECT_EQ(full.code, 507) << full.body;
        EXPECT_TRUE(contains(full.body, "no space left in the server's temporary folder"))
            << full.body;
        const HttpAnswer next =
            curl(scratch, server.url(route), {"-F", "files=@" + (scratch / "a.odt").string()});
        EXPECT_EQ(next.code, 200) << next.body;
        // Checked in each round, as anything the first route left would also take room from the
        // second within the same 1 MB.
        EXPECT_EQ(server.leftovers(), std::vector<std::string>{});
    }
}

TEST(HttpService, AFullQueueIsAnsweredAtOnceAndEveryQueuedRequestLater) {
    const ScratchDir scratch;
    // One office and one place in the queue: the first request occupies the office, the second the
    // place, and the third has to be refused. The steps below force this order.
    RunningServer server(scratch, {"--jobs", "1", "--queue", "1"});
    ASSERT_TRUE(server.ready());
    write_file(scratch / "hold-a.odt", "held");
    write_file(scratch / "b.odt", "queued");
    BackgroundCurl held(scratch, server.url("/convert"),
                        {"-F", "files=@" + (scratch / "hold-a.odt").string()});
    // The held document must have reached the office before the next upload starts; otherwise
    // b.odt could take the office and the queue would not fill as intended.
    ASSERT_TRUE(wait_for_file(server.control() / "started"));
    BackgroundCurl queued(scratch, server.url("/convert"),
                          {"-F", "files=@" + (scratch / "b.odt").string()});
    // Bounded: the queued request shows in /health once the server has read it.
    bool in_queue = false;
    for (int i = 0; i < 6000 && !in_queue; ++i) {
        // The comma in the searched text keeps a count such as 10 from passing for 1.
        in_queue = contains(curl(scratch, server.url("/health"), {}).body, "\"queue\": 1,");
    }
    ASSERT_TRUE(in_queue);
    // Nothing has been released yet, so an answer at this point cannot have waited for a
    // conversion to end.
    const HttpAnswer refused =
        curl(scratch, server.url("/convert"), {"-F", "files=@" + (scratch / "b.odt").string()});
    EXPECT_EQ(refused.code, 503);
    EXPECT_EQ(refused.header("Retry-After"), "5");
    EXPECT_TRUE(contains(refused.body, "queue is full"));

    // Lets the held conversion end, which frees the office for the queued request. Written any
    // earlier, the queue could empty before the refusal was tested.
    write_file(server.control() / "release", "");
    EXPECT_EQ(held.finish().code, 200);
    const HttpAnswer later = queued.finish();
    EXPECT_EQ(later.code, 200);
    // The word is the content of b.odt, so the late answer carries its own document and not the
    // held one.
    EXPECT_TRUE(contains(later.body, "queued"));
    EXPECT_EQ(server.leftovers(), std::vector<std::string>{});
}

// The HTTP front under many clients at once (the stand-in converts at once, so this is about
// connections, threads and folders, not offices): every request is answered, each with its own
// document or with 503, and nothing is left.
TEST(HttpService, SixtyFourClientsAtOnceAreEachAnsweredWithTheirOwnDocument) {
    const ScratchDir scratch;
    // Four offices and eight places take about twelve requests at a time, so some of the 64 may be
    // refused. How many depends on timing, and the test does not count on a number.
    RunningServer server(scratch, {"--jobs", "4", "--queue", "8"});
    ASSERT_TRUE(server.ready());
    // The pointers let the vector grow without moving the running BackgroundCurl objects.
    std::vector<std::unique_ptr<BackgroundCurl>> clients;
    for (int i = 0; i < 64; ++i) {
        const std::string name = "doc-" + std::to_string(i) + ".odt";
        // The full stop ends the number, so that "document number 1." is not found in the answer
        // for document 10.
        write_file(scratch / name, "document number " + std::to_string(i) + ".");
        clients.push_back(std::make_unique<BackgroundCurl>(
            scratch, server.url("/convert"),
            std::vector<std::string>{"-F", "files=@" + (scratch / name).string()}));
    }
    int converted = 0;
    for (int i = 0; i < 64; ++i) {
        // Collected in the order of starting, whatever the order of the answers, so that i still
        // names the document the client sent.
        const HttpAnswer answer = clients[static_cast<std::size_t>(i)]->finish();
        if (answer.code == 503) {
            EXPECT_EQ(answer.header("Retry-After"), "5");
            continue;
        }
        // Any code besides 200 and 503 ends the test here, including a client that got no answer.
        ASSERT_EQ(answer.code, 200) << i << ": " << answer.body << answer.error;
        EXPECT_TRUE(contains(answer.body, "document number " + std::to_string(i) + "."));
        EXPECT_EQ(answer.header("Content-Disposition"),
                  "attachment; filename=\"doc-" + std::to_string(i) +
                      ".pdf\"; filename*=UTF-8''doc-" + std::to_string(i) + ".pdf");
        ++converted;
    }
    // Without this, a run in which every client was refused would pass the loop above.
    EXPECT_GT(converted, 0);
    EXPECT_EQ(server.leftovers(), std::vector<std::string>{});
    kill(server.pid(), SIGTERM);
    const RunResult ended = server.process().finish();
    EXPECT_EQ(ended.status, 0);
    // Refused requests are logged too, so the count does not depend on how many were converted.
    EXPECT_EQ(lines_of(ended.err).size(), 64u + 2u);  // the port, 64 requests, stopping
}

// A raw client on loopback, as curl cannot send a body at a steady trickle: one sends a byte
// every 200 ms (each read is quick, the whole body is late), the other stops sending. Both are
// cut off after the read timeout with 408, and the server goes on serving.
TEST(HttpService, ABodyThatComesTooSlowlyIsCutOff) {
    const ScratchDir scratch;
    // In one second the trickling client sends about five bytes, so a limit counted from the last
    // byte would never end it. The limit has to cover the body as a whole.
    RunningServer server(scratch, {"--read-timeout", "1"});
    ASSERT_TRUE(server.ready());
    for (const bool trickle : {true, false}) {
        const SlowUpload upload = slow_upload(server.port(), trickle);
        // rfind from position 0 can only match at the very start: it gives 0 if the answer begins
        // with this status line and npos otherwise.
        EXPECT_EQ(upload.answer.rfind("HTTP/1.1 408", 0), 0u) << trickle << ": " << upload.answer;
        EXPECT_TRUE(contains(upload.answer, "the request body came too slowly")) << upload.answer;
        // The rest of the declared body was never sent, so the connection could not carry another
        // request and has to be ended.
        EXPECT_TRUE(upload.closed) << trickle;
    }
    EXPECT_EQ(curl(scratch, server.url("/health"), {}).code, 200);
    EXPECT_EQ(server.leftovers(), std::vector<std::string>{});
}

TEST(HttpService, SigtermLetsTheRequestInProgressFinishThenRemovesEverything) {
    const ScratchDir scratch;
    RunningServer server(scratch, {});
    ASSERT_TRUE(server.ready());
    write_file(scratch / "hold-a.odt", "held");
    BackgroundCurl held(scratch, server.url("/convert"),
                        {"-F", "files=@" + (scratch / "hold-a.odt").string()});
    // The signal may only follow once the conversion is running; sent earlier, it could reach the
    // server before the request did.
    ASSERT_TRUE(wait_for_file(server.control() / "started"));
    kill(server.pid(), SIGTERM);
    // Waiting for this word before the release makes sure that the conversion ends during the
    // shutdown and not before it.
    ASSERT_TRUE(server.process().wait_for_error_text("stopping"));
    write_file(server.control() / "release", "");
    const HttpAnswer answer = held.finish();
    EXPECT_EQ(answer.code, 200);
    EXPECT_TRUE(contains(answer.body, "held"));
    const RunResult ended = server.process().finish();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_TRUE(fs::is_empty(server.tmp()));
}

TEST(HttpService, PastTheGraceTheServerEndsAndStillRemovesEverything) {
    const ScratchDir scratch;
    // No release file is written in this test, so the conversion cannot end by itself and the one
    // second is bound to pass.
    RunningServer server(scratch, {"--grace", "1"});
    ASSERT_TRUE(server.ready());
    write_file(scratch / "hold-a.odt", "never released");
    BackgroundCurl held(scratch, server.url("/convert"),
                        {"-F", "files=@" + (scratch / "hold-a.odt").string()});
    ASSERT_TRUE(wait_for_file(server.control() / "started"));
    // SIGINT is used here and SIGTERM in the other tests; both have to lead to an orderly end with
    // status 0, even with a request given up.
    kill(server.pid(), SIGINT);
    const RunResult ended = server.process().finish();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_TRUE(contains(ended.err, "requests still in progress after 1 s: ending"));
    EXPECT_TRUE(fs::exists(server.control() / "abandoned"));  // the offices are ended first
    EXPECT_TRUE(fs::is_empty(server.tmp()));
    // Code 0 stands for no HTTP status at all: the connection ended before an answer came.
    EXPECT_EQ(held.finish().code, 0);
}

// The program as packaged, on a machine without an office: it says so honestly.
TEST(HttpService, ThePackagedServerWithoutAnOfficeReportsThatNoneIsReady) {
    const ScratchDir scratch;
    fs::create_directories(scratch / "no-office");
    RunningServer server(scratch, {}, PRAVEL_SERVER_BINARY,
                         {{"PATH", (scratch / "no-office").string()}});
    // The server comes up and takes requests without an office; the lack of one shows only in
    // /health and in the conversions.
    ASSERT_TRUE(server.ready());
    const HttpAnswer health = curl(scratch, server.url("/health"), {});
    EXPECT_EQ(health.code, 503);
    EXPECT_EQ(health.header("Retry-After"), "5");
    EXPECT_TRUE(contains(health.body, "\"status\": \"unavailable\""));
    write_file(scratch / "a.odt", "x");
    // The same state is reported in two ways: /health answers 503 with a time to retry, while a
    // conversion is answered with 500.
    EXPECT_EQ(
        curl(scratch, server.url("/convert"), {"-F", "files=@" + (scratch / "a.odt").string()})
            .code,
        500);
    kill(server.pid(), SIGTERM);
    EXPECT_EQ(server.process().finish().status, 0);
    EXPECT_TRUE(fs::is_empty(server.tmp()));
}

// Basic authentication alone, or beside a bearer token (then either credential is accepted);
// the challenge names each scheme that is accepted.
TEST(HttpService, BasicCredentialsAloneOrBesideAToken) {
    const ScratchDir scratch;
    write_file(scratch / "token", "s3cret\n");
    // The user name ends at the first colon and the rest of the line is the password, spaces and
    // further colon included. The row "ada:pass word" below would be accepted if the password were
    // cut at its own colon.
    write_file(scratch / "basic", "ada:pass word:with colon\n");
    // The server refuses a password file that group or others can read, so the mode is set here
    // and does not depend on the umask.
    fs::permissions(scratch / "basic", fs::perms::owner_read | fs::perms::owner_write);
    write_file(scratch / "a.docx", "small");
    const std::string file = "files=@" + (scratch / "a.docx").string();
    // Option and value are joined by "=" here and given as two arguments further down; the server
    // takes both forms.
    const std::string basic = "--basic-auth-file=" + (scratch / "basic").string();
    const std::string token = "--token-file=" + (scratch / "token").string();
    const std::string right = "ada:pass word:with colon";
    for (const bool with_token : {false, true}) {
        SCOPED_TRACE(with_token ? "basic and token" : "basic alone");
        // The server lives for one round only, so the first is gone before the second starts in
        // the same scratch folder.
        RunningServer server(scratch, with_token ? std::vector<std::string>{basic, token}
                                                 : std::vector<std::string>{basic});
        ASSERT_TRUE(server.ready()) << server.process().error_text();
        // Only the bearer row changes between the rounds: the token counts once --token-file is
        // given and is refused with basic alone.
        const struct {
            std::vector<std::string> credential;
            int code;
        } cases[] = {
            {{}, 401},
            {{"--user", right}, 200},
            {{"--user", "ada:pass word"}, 401},
            {{"--user", "bob:pass word:with colon"}, 401},
            {{"-H", "Authorization: Bearer s3cret"}, with_token ? 200 : 401},
        };
        for (const auto& c : cases) {
            std::vector<std::string> arguments = c.credential;
            arguments.insert(arguments.end(), {"-F", file});
            // One expected code serves the conversion and the merge routes alike, so a route that
            // skipped the credential check would show up here.
            for (const char* route :
                 {"/convert", "/forms/libreoffice/convert", "/forms/pdfengines/merge", "/merge"}) {
                const HttpAnswer answer = curl(scratch, server.url(route), arguments);
                EXPECT_EQ(answer.code, c.code) << route << " " << answer.body;
                if (c.code == 401) {
                    EXPECT_TRUE(contains(answer.headers,
                                         "WWW-Authenticate: Basic realm=\"pravel-server\""));
                    // Compared with with_token to check both directions: the Bearer challenge has
                    // to be there with a token file and absent without one.
                    EXPECT_EQ(contains(answer.headers, "WWW-Authenticate: Bearer"), with_token);
                }
            }
        }
        EXPECT_EQ(curl(scratch, server.url("/health"), {}).code, 200);
    }
    // The file is a password's: another user may not read it, and it must name a user.
    fs::permissions(scratch / "basic", fs::perms::group_read, fs::perm_options::add);
    // Mode 0600 with group_read added is 0640, the mode quoted in the message. The server has to
    // end by itself here, since no signal is sent.
    const RunResult open = run({PRAVEL_SERVER_BINARY, basic});
    EXPECT_EQ(open.status, 10);
    EXPECT_TRUE(contains(open.err, "can be read by group or others (mode 0640)")) << open.err;
    // The complaint is about the file of a password, so it must not print any of its content.
    EXPECT_FALSE(contains(open.err, "pass word")) << open.err;
    write_file(scratch / "nouser", ":secret\n");
    // With the mode in order, the missing user name before the colon is the only thing left to
    // refuse.
    fs::permissions(scratch / "nouser", fs::perms::owner_read | fs::perms::owner_write);
    const RunResult no_user =
        run({PRAVEL_SERVER_BINARY, "--basic-auth-file", (scratch / "nouser").string()});
    EXPECT_EQ(no_user.status, 10);
    EXPECT_TRUE(contains(no_user.err, "holds no \"user:password\" on its first line"));
}

TEST(HttpService, StartUpErrorsAndTheInformationScreens) {
    // Port 0 leaves the choice to the system, so a port already in use cannot be what makes the
    // start fail.
    const RunResult open = run({PRAVEL_SERVER_BINARY, "--listen", "0.0.0.0:0"});
    EXPECT_EQ(open.status, 10);
    EXPECT_EQ(open.err,
              "Pravel [server] listening on 0.0.0.0, which is not a loopback address, "
              "needs --token-file (or --no-auth to serve without a token)\n");
    const RunResult bad = run({PRAVEL_SERVER_BINARY, "--jobs", "x"});
    EXPECT_EQ(bad.status, 10);
    const RunResult help = run({PRAVEL_SERVER_BINARY, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, "Usage: pravel-server [options]"));
    // Every route and every option, each on a line of its own.
    for (const char* entry : {"POST /convert",
                              "POST /forms/libreoffice/convert",
                              "GET /health",
                              "GET /version",
                              "GET /metrics",
                              "--listen HOST:PORT",
                              "-j, --jobs N",
                              "--sandbox DIR",
                              "--recycle N",
                              "--max-memory SIZE",
                              "--timeout SECONDS",
                              "--queue N",
                              "--max-upload SIZE",
                              "--read-timeout SECONDS",
                              "--max-connections N",
                              "--token-file FILE",
                              "--basic-auth-file FILE",
                              "POST /convert/office",
                              "POST /forms/pdfengines/...",
                              "POST /merge",
                              "GET /ping",
                              "--no-auth",
                              "--grace SECONDS",
                              "-h, --help",
                              "--version"}) {
        // The line break and two spaces before an entry tie it to the start of its line, and the
        // two spaces after it to its full length. So "--timeout SECONDS" is not satisfied by
        // "--read-timeout SECONDS".
        EXPECT_TRUE(contains(help.out, std::string("\n  ") + entry + "  ")) << entry;
    }
    const RunResult version = run({PRAVEL_SERVER_BINARY, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("Pravel Version ", 0), 0u);
    const ScratchDir scratch;
    const RunResult no_token =
        run({PRAVEL_SERVER_BINARY, "--token-file", (scratch / "missing").string()});
    EXPECT_EQ(no_token.status, 10);
    EXPECT_TRUE(contains(no_token.err, "cannot read the token file"));
    // A FIFO would hold the start until someone wrote into it.
    const fs::path fifo = scratch / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // That this call returns at all is part of the check, as nothing ever writes into the FIFO.
    const RunResult fifo_token = run({PRAVEL_SERVER_BINARY, "--token-file", fifo.string()});
    EXPECT_EQ(fifo_token.status, 10);
    EXPECT_EQ(fifo_token.err,
              "Pravel [server] the token file '" + fifo.string() + "' is not a regular file\n");
}

// That API's clients get its plain-text version; everyone else, this server's own client among
// them, keeps the JSON answer.
TEST(HttpService, VersionIsPlainTextOnlyForThoseWhoAskAsThatApisClientsDo) {
    const ScratchDir scratch;
    RunningServer server(scratch, {"--jobs", "1"});
    ASSERT_TRUE(server.ready());
    const std::string json = "{\"name\": \"pravel-server\", \"version\": \"0.0.0-stand-in\"}\n";
    struct Case {
        std::vector<std::string> headers;
        std::string body;
        std::string content_type;
    };
    // Plain text is chosen by an Accept header that names text/plain alone, or by the trace header
    // of the last row. If Accept names JSON as well, JSON wins even when it is listed second.
    const Case cases[] = {
        {{}, json, "application/json"},
        {{"-H", "Accept: application/json"}, json, "application/json"},
        {{"-H", "Accept: text/plain, application/json"}, json, "application/json"},
        {{"-H", "Accept: text/plain"}, "0.0.0-stand-in", "text/plain; charset=UTF-8"},
        {{"-H", "Gotenberg-Trace: t-1"}, "0.0.0-stand-in", "text/plain; charset=UTF-8"},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = curl(scratch, server.url("/version"), c.headers);
        EXPECT_EQ(answer.code, 200);
        // Compared in full, as the two forms also differ at the end: the JSON answer closes with a
        // line break, the plain version has none.
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.header("Content-Type"), c.content_type);
    }
}

}  // namespace
}  // namespace pravel::test

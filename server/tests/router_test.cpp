/*
 * Sends requests through handlers in memory, with no socket or server, and checks which route
 * answers and with what. One helper builds the request and runs the handler's coroutine to its end
 * on a private io_context. The table tests use echo handlers, whose answer shows the route picked
 * and the rest of the path it was given. The last test takes the real handler chain and looks at
 * the cross-origin headers around it.
 */
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "routes/router.hpp"
#include "temp_tree.hpp"

namespace pellora_sync_server {
namespace {

namespace asio = boost::asio;

Response run(const Handler& handler, std::string method, std::string target) {
  asio::io_context io;
  Request request;
  request.version = "HTTP/1.1";
  request.peer = asio::ip::make_address("127.0.0.1");
  // The method and target are set through the pseudo-header fields, so the request's facts are
  // filled in by the same code that HTTP/2 requests go through.
  add_request_field(request, ":method", method);
  add_request_field(request, ":path", target);
  auto answer = asio::co_spawn(io, handler(std::move(request)),
                               asio::use_future);
  // Nothing of the handler runs before this call, which returns once the coroutine has finished.
  // The future is then ready, and get() gives the answer or rethrows what the handler threw.
  io.run();
  return answer.get();
}

// Each route answers with its own name and the rest it was given.
Handler echo_table() {
  // The coroutine reads the name from its closure, so the handler must outlive the run; run() only
  // borrows it, and the tests keep it in a local variable.
  auto echo = [](std::string name) {
    return [name](Request, std::string rest) -> asio::awaitable<Response> {
      co_return Response{200, {}, name + "|" + rest};
    };
  };
  // "/file" is also the start of "/files" and "/file-by-path", so a folder route has to match
  // whole names and not just a prefix.
  return route_by_table({
      {"/files", RouteMatch::exact, echo("files")},
      {"/file-by-path", RouteMatch::exact, echo("by-path")},
      {"/file", RouteMatch::folder, echo("static")},
  });
}

TEST(RouteTable, PicksTheRouteByPathAndPassesTheRest) {
  // The query is left out of the rest, and the rest stays percent-encoded. "/file" leaves nothing
  // and "/file/" leaves "/", so a folder handler can tell them apart.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"/files", "files|"},
      {"/files?x=1", "files|"},
      {"/file-by-path?path=a.mp3", "by-path|"},
      {"/file", "static|"},
      {"/file/", "static|/"},
      {"/file/Rock/a%20b.mp3?x", "static|/Rock/a%20b.mp3"},
  };
  Handler handler = echo_table();
  for (const auto& [target, expected] : table) {
    Response response = run(handler, "GET", target);
    EXPECT_EQ(response.status, 200u) << target;
    EXPECT_EQ(body_text(response), expected) << target;
  }
}

TEST(RouteTable, UnknownPathsAre404AndOtherMethods405) {
  Handler handler = echo_table();
  // The path is judged before the method: a POST to an unknown path is 404 and not 405. Matching
  // is case-sensitive, and an exact route takes nothing below it.
  for (std::string target : {"/", "/filex", "/files/a", "/file-by-path/a", "/FILES", "/filesx"}) {
    EXPECT_EQ(run(handler, "GET", target).status, 404u) << target;
    EXPECT_EQ(run(handler, "POST", target).status, 404u) << target;
  }
  for (std::string target : {"/files", "/file-by-path", "/file/a.mp3"}) {
    Response response = run(handler, "POST", target);
    EXPECT_EQ(response.status, 405u) << target;
    EXPECT_EQ(find_header(response.headers, "allow"), "GET,HEAD") << target;
    EXPECT_EQ(run(handler, "HEAD", target).status, 200u) << target;
  }
}

TEST(HandlerChain, AddsCrossOriginHeadersToEveryAnswerAndAnswersPreflight) {
  testing::TempTree tree;
  Handler chain = build_handler_chain(make_sharing_config(tree.root()), std::make_shared<SharingActivityBoard>());

  // No route matches here, so the header must be added outside the route table.
  Response missing = run(chain, "GET", "/nothing-here");
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(find_header(missing.headers, "access-control-allow-origin"), "*");

  // The path has no route either, yet the answer is 200: a preflight is answered before the table
  // is asked.
  Response preflight = run(chain, "OPTIONS", "/anything");
  EXPECT_EQ(preflight.status, 200u);
  EXPECT_EQ(find_header(preflight.headers, "access-control-allow-methods"), "GET");
  EXPECT_EQ(find_header(preflight.headers, "access-control-allow-origin"), "*");

  Response wrong_method = run(chain, "DELETE", "/files");
  EXPECT_EQ(wrong_method.status, 405u);
  EXPECT_EQ(find_header(wrong_method.headers, "access-control-allow-origin"), "*");
}

}  // namespace
}  // namespace pellora_sync_server

/* Preloaded into a load tool that cannot choose its source address (wrk): every
 * IPv4 TCP connection to loopback is bound to $BIND_SOURCE first, so several
 * instances can stand for several clients, each under its own per-address cap. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

int connect(int fd, const struct sockaddr *to, socklen_t length) {
  static int (*real_connect)(int, const struct sockaddr *, socklen_t);
  if (!real_connect) real_connect = (int (*)(int, const struct sockaddr *, socklen_t))dlsym(RTLD_NEXT, "connect");
  const char *source = getenv("BIND_SOURCE");
  if (source && to->sa_family == AF_INET &&
      (ntohl(((const struct sockaddr_in *)to)->sin_addr.s_addr) >> 24) == 127) {
    struct sockaddr_in from;
    memset(&from, 0, sizeof from);
    from.sin_family = AF_INET;
    /* A source that cannot be taken fails the connection: the load must not
     * quietly come from one address. */
    if (inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
        bind(fd, (const struct sockaddr *)&from, sizeof from) != 0) {
      return -1;
    }
  }
  return real_connect(fd, to, length);
}

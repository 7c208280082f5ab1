// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own opener for web addresses on desktops that offer only xdg-open, whose name
// the browser command template cannot carry. Started without a shell as
//   varnokopen ADDRESS
// it replaces itself with xdg-open, the address passed on as one argument.
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: varnokopen ADDRESS\n");
        return 2;
    }
    char name[] = "xdg-open";
    char *args[] = {name, argv[1], nullptr};
    execvp(name, args);
    perror("varnokopen: xdg-open");
    return 127;
}

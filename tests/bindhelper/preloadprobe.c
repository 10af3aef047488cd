/* Loaded into a program, ends it at once with exit code 97. */
#include <unistd.h>

__attribute__((constructor)) static void preloaded(void)
{
    _exit(97);
}

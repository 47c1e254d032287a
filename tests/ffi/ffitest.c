/* The C library that the routine! and struct! tests call: results of every
   kind, structure fillers and checkers, callbacks of every argument type and
   result kind, a sort with a comparator, a call from another thread, and the
   sizes and offsets C gives its structures. */
#define _GNU_SOURCE
#include <pthread.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

struct point {
    int x;
    int y;
};

struct mix {
    char c;
    short s;
    int i;
    float f;
    double d;
    const char* text;
    struct point* at;
};

struct tail_int {
    const char* text;
    int n;
};

struct handler {
    int (*run)(int);
    int arg;
};

struct named {
    const char* name;
};

/* results */
short ffi_short_minus2(void) { return -2; }
char ffi_char_minus1(void) { return -1; }
const char* ffi_null_text(void) { return NULL; }
struct point* ffi_null_point(void) { return NULL; }
const char* ffi_greeting(void) { return "hello"; }
float ffi_half(float x) { return x / 2; }
double ffi_scale(double x, int n) { return x * n; }
int ffi_add(int a, int b) { return a + b; }
int ffi_long_is_negative(long x) { return x < 0; }
int ffi_char_code(char c) { return (unsigned char)c; }
int ffi_short_value(short s) { return s; }
int ffi_text_length(const char* s) { return s ? (int)strlen(s) : -1; }
int ffi_first_byte(const char* s) { return s ? (unsigned char)s[0] : -1; }
void ffi_upper(char* s) {
    for (; *s; s++)
        if (*s >= 'a' && *s <= 'z') *s = (char)(*s - 32);
}
double ffi_sum20(int a1, double a2, int a3, double a4, int a5, double a6, int a7, double a8, int a9, double a10,
                 int a11, double a12, int a13, double a14, int a15, double a16, int a17, double a18, int a19,
                 double a20) {
    return a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11 + a12 + a13 + a14 + a15 + a16 + a17 + a18 + a19 +
           a20;
}

/* structures */
void ffi_fill_point(struct point* p, int x, int y) {
    p->x = x;
    p->y = y;
}
int ffi_point_sum(const struct point* p) { return p ? p->x + p->y : -1; }
struct point* ffi_static_point(void) {
    static struct point p = {7, 8};
    return &p;
}
void ffi_fill_mix(struct mix* m) {
    static struct point at = {5, 6};
    m->c = -1;
    m->s = -3;
    m->i = -100000;
    m->f = 1.5f;
    m->d = 2.25;
    m->text = "mix";
    m->at = &at;
}
/* One bit per field of a structure the script filled: c 'Z', s 300, i -7, f 0.5, d 4.75, text "abc", at {1 2}. */
int ffi_check_mix(const struct mix* m) {
    return (m->c == 'Z') | (m->s == 300) << 1 | (m->i == -7) << 2 | (m->f == 0.5f) << 3 | (m->d == 4.75) << 4 |
           (m->text && strcmp(m->text, "abc") == 0) << 5 | (m->at && m->at->x == 1 && m->at->y == 2) << 6;
}
void ffi_fill_named(struct named* n) { n->name = "abcdefg"; }
int ffi_run_handler(const struct handler* h) { return h->run ? h->run(h->arg) : -1; }

int ffi_sizeof(int which) {
    switch (which) {
    case 0: return sizeof(struct point);
    case 1: return sizeof(struct mix);
    case 2: return sizeof(struct tail_int);
    default: return -1;
    }
}
int ffi_offsetof(int field) {
    static const int offsets[] = {offsetof(struct mix, c), offsetof(struct mix, s),    offsetof(struct mix, i),
                                  offsetof(struct mix, f), offsetof(struct mix, d),    offsetof(struct mix, text),
                                  offsetof(struct mix, at), offsetof(struct tail_int, n)};
    return field >= 0 && field < (int)(sizeof offsets / sizeof offsets[0]) ? offsets[field] : -1;
}

/* callbacks */
int ffi_call_int(int (*f)(char, short, int)) { return f((char)200, -3, 7); }
double ffi_call_double(double (*f)(float, double)) { return f(1.5f, 2.25); }
float ffi_call_float(float (*f)(float)) { return f(0.25f); }
const char* ffi_call_text(const char* (*f)(const char*)) { return f("abc"); }
int ffi_call_point(int (*f)(struct point*)) {
    struct point p = {3, 4};
    return f(&p);
}
int ffi_call_nulls(int (*f)(const char*, struct point*)) { return f(NULL, NULL); }
short ffi_call_short(short (*f)(void)) { return f(); }
char ffi_call_char(char (*f)(void)) { return f(); }
void ffi_call_void(void (*f)(int), int n) { f(n); }
double ffi_two_callbacks(int (*f)(int), double (*g)(double), int x) { return f(x) + g(x); }
int ffi_call_twice(int (*f)(int)) { return f(1) * 10 + f(2); }

static int compare_by(const void* a, const void* b, void* cmp) {
    return ((int (*)(int, int))cmp)(*(const int*)a, *(const int*)b);
}
void ffi_sort(int* data, int n, int (*cmp)(int, int)) { qsort_r(data, (size_t)n, sizeof(int), compare_by, (void*)cmp); }

struct thread_call {
    int (*f)(int);
    int result;
};
static void* run_on_thread(void* p) {
    struct thread_call* c = p;
    c->result = c->f(5);
    return NULL;
}
/* The callback's answer from another thread, then from this one. */
int ffi_call_on_thread(int (*f)(int)) {
    struct thread_call c = {f, -1};
    pthread_t t;
    if (pthread_create(&t, NULL, run_on_thread, &c) != 0) return -2;
    pthread_join(t, NULL);
    return c.result * 100 + f(5);
}

/* benchmark data: n values below 1,000,000 from a linear congruential generator */
void ffi_fill_random(int* data, int n, int seed) {
    unsigned x = (unsigned)seed;
    for (int i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        data[i] = (int)((x >> 8) % 1000000u);
    }
}
int ffi_int_at(const int* data, int i) { return data[i]; }

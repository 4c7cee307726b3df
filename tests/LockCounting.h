#pragma once
// Counts lock acquisitions: the pthread lock functions, interposed. Include
// once per test program, at global scope, after defining `countLock()` and
// `realFunction<Fn> (name)` (the next definition of a symbol, via dlsym) in
// the including file.
#include <pthread.h>

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        static const auto real = realFunction<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
        countLock();
        return real (m);
    }
    int pthread_mutex_trylock (pthread_mutex_t* m)
    {
        static const auto real = realFunction<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
        countLock();
        return real (m);
    }
    int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t)
    {
        static const auto real = realFunction<int (*) (pthread_mutex_t*, const struct timespec*)> ("pthread_mutex_timedlock");
        countLock();
        return real (m, t);
    }
    int pthread_rwlock_rdlock (pthread_rwlock_t* l)
    {
        static const auto real = realFunction<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
        countLock();
        return real (l);
    }
    int pthread_rwlock_wrlock (pthread_rwlock_t* l)
    {
        static const auto real = realFunction<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
        countLock();
        return real (l);
    }
    int pthread_spin_lock (pthread_spinlock_t* l)
    {
        static const auto real = realFunction<int (*) (pthread_spinlock_t*)> ("pthread_spin_lock");
        countLock();
        return real (l);
    }
}

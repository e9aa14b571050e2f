# One bundle from several Python threads, and opens in a loop that leave nothing behind.
import gc
import hashlib
import threading
import weakref

import zelmusic


def digest(record):
    return hashlib.sha256(record.samples().tobytes()).hexdigest()


def test_one_bundle_from_threads(demo):
    with zelmusic.open(demo) as bundle:
        expected = [digest(record) for record in bundle]
        results, failures = {}, []

        def read(start):
            try:
                order = list(range(start, 84)) + list(range(start))
                results[start] = {index: digest(bundle[index]) for index in order}
            except Exception as error:  # handed to the test's thread
                failures.append(error)

        threads = [threading.Thread(target=read, args=(start,)) for start in range(0, 84, 11)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert not failures
    for got in results.values():
        assert [got[index] for index in range(84)] == expected


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def test_opens_in_a_loop_leak_nothing(demo):
    data = demo.read_bytes()

    def once():
        bundle = zelmusic.open(data)
        record = bundle[3]
        record.samples()
        reference = weakref.ref(bundle)
        bundle.close()
        return reference

    for _ in range(20):
        once()
    gc.collect()
    objects, resident = len(gc.get_objects()), resident_bytes()
    references = [once() for _ in range(300)]
    gc.collect()
    assert all(reference() is None for reference in references)
    del references
    assert len(gc.get_objects()) - objects < 50
    # Each open holds the bundle's 11 MB: a leak of them would be gigabytes.
    assert resident_bytes() - resident < 100 << 20


def test_a_thread_waits_for_the_bundle_without_holding_the_interpreter(demo, tmp_path):
    # One thread extracts, its progress callable running in Python for every event, while
    # another asks for the bundle's length and state: each waits for the bundle with the
    # interpreter's lock released, so that neither waits for the other for ever.
    with zelmusic.open(demo) as bundle:
        done, failures = threading.Event(), []

        def extract():
            try:
                bundle.extract_all(tmp_path, threads=2, progress=lambda event: sum(range(2000)))
            except Exception as error:  # handed to the test's thread
                failures.append(error)
            done.set()

        worker = threading.Thread(target=extract, daemon=True)
        worker.start()
        while True:
            assert len(bundle) == 84 and not bundle.closed and bundle[3].name == "DEMO0003.SND"
            if done.wait(0):
                break
        worker.join(timeout=60)
        assert not worker.is_alive() and not failures

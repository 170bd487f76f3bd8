"""Two worker threads navigate many times while Qt labels follow the location.

Run in a child interpreter, so that a crash shows as a failed run rather than taking the test
session down. Prints one JSON line with what the labels ended up showing.
"""

import json
import sys
import threading

from PySide6.QtCore import QThread
from PySide6.QtWidgets import QApplication, QLabel

from wendle.hooks.wayline import useLocation, useRouter

THREADS = 2


class RecordingLabel(QLabel):
    def __init__(self) -> None:
        super().__init__()
        self.seen: list[str] = []
        self.wrong_thread = 0

    def record(self, location: str) -> None:
        if QThread.currentThread() is not self.thread():
            self.wrong_thread += 1
        self.setText(location)
        self.seen.append(location)


def main(rounds: int) -> None:
    app = QApplication([])
    sys.setswitchinterval(1e-5)
    label = QLabel()  # a Qt method, the case that used to corrupt the heap
    recorder = RecordingLabel()  # a Python method of a Qt object
    owned = QLabel()  # a lambda tied to its label
    plain: list[str] = []  # a plain callable runs in the setting thread
    holder = useLocation()
    holder.subscribe(label.setText)
    holder.subscribe(recorder.record)
    holder.subscribe(lambda location: owned.setText(location), owner=owned)
    holder.subscribe(plain.append)
    for widget in (label, recorder, owned):
        widget.show()  # a shown label relays out and repaints on each change

    def work(n: int) -> None:
        route = useRouter()
        for i in range(rounds):
            route.to(f"/{n}/{i}")

    threads = [threading.Thread(target=work, args=(n,)) for n in range(THREADS)]
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        app.processEvents()
    for t in threads:
        t.join()
    app.processEvents()

    # Each thread's navigations reach the recorder in the order they were made.
    in_order = all(
        [int(s.split("/")[2]) for s in recorder.seen if s.startswith(f"/{n}/")]
        == list(range(rounds))
        for n in range(THREADS)
    )
    print(
        json.dumps(
            {
                "value": holder.value,
                "label": label.text(),
                "recorder": recorder.text(),
                "owned": owned.text(),
                "plain_last": plain[-1],
                "delivered": len(recorder.seen),
                "wrong_thread": recorder.wrong_thread,
                "in_order": in_order,
            }
        )
    )

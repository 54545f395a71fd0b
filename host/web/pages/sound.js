// Plays the program's sound. Run as the page's AudioWorklet processor, which the program's
// worker posts each shown frame's stereo 16-bit frames to; where there is no AudioWorklet
// (a page not served from a secure origin) the page loads this as a script and plays
// through it from a ScriptProcessorNode on its own thread.
'use strict';

// The queue of the live sound, as the native build's: it starts playing once it holds
// `lead` frames, pads a shortfall with silence (an underrun, after which it waits for the
// lead again), holds at most `capacity` frames (dropping the oldest of a batch that does
// not fit) and, when a push leaves more than `lead + slack`, trims back to the lead.
class SoundQueue {
  constructor({ lead, capacity, slack }) {
    this.capacity = Math.max(capacity, 1);
    this.lead = Math.min(lead, this.capacity);
    this.slack = slack;
    this.data = new Int16Array(2 * this.capacity);
    this.write = 0; // frames queued and taken since the start
    this.read = 0;
    this.trim = false;
    this.finishing = false; // what is queued plays out; running dry is the end
    this.paused = false;
    this.playing = false;
    this.underruns = 0;
    this.dropped = 0;
    this.played = 0; // frames given to the output, silence included
    this.peak = [0, 0]; // the loudest of each side, of 32768
  }

  // A message from the program: a buffer of frames, or 'resync', 'finish', 'pause', 'play'.
  take(m) {
    if (m === 'resync') this.trim = true;
    else if (m === 'finish') this.finishing = true;
    else if (m === 'pause' || m === 'play') this.paused = m === 'pause';
    else this.push(new Int16Array(m));
  }

  push(frames) {
    let count = frames.length >> 1, from = 0;
    const room = this.capacity - (this.write - this.read);
    if (count > room) {
      this.dropped += count - room;
      from = count - room;
      count = room;
    }
    for (let i = 0; i < count; ++i) {
      const at = 2 * ((this.write + i) % this.capacity), f = 2 * (from + i);
      this.data[at] = frames[f];
      this.data[at + 1] = frames[f + 1];
    }
    this.write += count;
    if (this.write - this.read > this.lead + this.slack) this.trim = true;
  }

  // Fills the two sides' channels; held (paused), it plays silence and takes nothing.
  fill(left, right) {
    const count = left.length;
    let taken = 0;
    if (!this.paused) {
      if (this.trim && this.write - this.read > this.lead) {
        this.dropped += this.write - this.read - this.lead;
        this.read = this.write - this.lead;
      }
      this.trim = false;
      const queued = this.write - this.read;
      if (!this.playing && (queued >= this.lead || (this.finishing && queued > 0))) this.playing = true;
      if (this.playing) {
        taken = Math.min(queued, count);
        let peakLeft = this.peak[0], peakRight = this.peak[1];
        for (let i = 0; i < taken; ++i) {
          const at = 2 * ((this.read + i) % this.capacity);
          left[i] = this.data[at] / 32768;
          right[i] = this.data[at + 1] / 32768;
          // The loudest of each side as it goes out.
          peakLeft = Math.max(peakLeft, Math.abs(left[i]) * 32768);
          peakRight = Math.max(peakRight, Math.abs(right[i]) * 32768);
        }
        this.peak = [peakLeft, peakRight];
        this.read += taken;
        if (taken < count) {
          if (!this.finishing) this.underruns += 1;
          this.playing = false; // wait for the lead again rather than run dry block after block
        }
      }
    }
    left.fill(0, taken);
    right.fill(0, taken);
    this.played += count;
  }

  // What the page's state shows and the program asks for.
  report() {
    const queued = this.write - this.read;
    return { played: this.played, underruns: this.underruns, dropped: this.dropped, queued,
             drained: this.finishing && queued === 0, peak: this.peak };
  }
}

// The program's sound on `port`: each session, from { start, session } to { stop }, plays
// from a queue of its own, taking the lists of messages ({ sound }) that come between, and
// is reported back on the port about ten times a second, and at once when the last frame
// after 'finish' has gone out. `hooks` hear of each session's start and stop.
const kReportFrames = 4800;
class SoundPlayer {
  constructor(port, hooks = {}) {
    this.port = port;
    this.hooks = hooks;
    this.queue = null;
    this.session = 0;
    port.onmessage = (e) => this.take(e.data);
  }

  take(m) {
    if (m.start) {
      this.queue = new SoundQueue(m.start);
      this.session = m.session;
      this.unreported = 0;
      this.drainReported = false;
      if (this.hooks.start) this.hooks.start(m.start);
    } else if (m.stop) {
      if (m.stop !== this.session) return;
      this.queue = null;
      if (this.hooks.stop) this.hooks.stop();
    } else if (m.sound && this.queue) {
      for (const s of m.sound) this.queue.take(s);
    }
  }

  // Between sessions, silence.
  fill(left, right) {
    if (!this.queue) {
      left.fill(0);
      right.fill(0);
      return;
    }
    this.queue.fill(left, right);
    this.unreported += left.length;
    const report = this.queue.report();
    if (this.unreported >= kReportFrames || (report.drained && !this.drainReported)) {
      this.unreported = 0;
      this.drainReported = report.drained;
      report.session = this.session;
      this.port.postMessage(report);
    }
  }
}

if (typeof registerProcessor === 'function') {
  // The page hands the processor the port to the program's worker, once.
  registerProcessor('intros-sound', class extends AudioWorkletProcessor {
    constructor() {
      super();
      this.player = null;
      this.port.onmessage = (e) => {
        if (e.data.port) this.player = new SoundPlayer(e.data.port);
      };
    }

    process(inputs, outputs) {
      const [left, right] = outputs[0];
      if (this.player) this.player.fill(left, right);
      return true;
    }
  });
}

// The page's side of the gateway's WebSocket: JSON objects whose "t" says what they are.

// A row of the online list as the server sends it: address, name, sex, remark.
export type Row = string[];

export type QuestionKind = "unprovenCaller" | "plainCall" | "fileOffer";

export type FromGateway =
    | { t: "logOnNeeded" }
    | { t: "loggedOn"; name: string; ticket: string }
    | { t: "logOnFailed"; text: string }
    | { t: "registered"; text: string }
    | { t: "loggedOff" }
    | { t: "online"; rows: Row[]; newMessage: boolean }
    | { t: "board"; text: string }
    | { t: "line"; text: string }
    | { t: "status"; text: string }
    | { t: "error"; text: string }
    | { t: "home" }
    | { t: "call"; text: string }
    | { t: "marks"; text: string }
    | { t: "dialInCleared" }
    | { t: "ring" }
    | { t: "refused" }
    | { t: "ask"; id: number; kind: QuestionKind; text: string }
    | { t: "withdraw"; id: number };

export type ToGateway =
    | { t: "logon"; name: string; password: string }
    | { t: "register"; name: string; password: string; sex: string; remark: string }
    | {
          t: "modify";
          name: string;
          oldPassword: string;
          password: string;
          sex: string;
          remark: string;
      }
    | { t: "say"; text: string }
    | { t: "dial"; name: string }
    | { t: "board" }
    | { t: "clearBoard" }
    | { t: "leave"; to: string; text: string }
    | { t: "dialIn"; on: boolean }
    | { t: "answer"; id: number; yes: boolean }
    | { t: "logoff" };

// One WebSocket to the gateway at a time; when it drops, another is opened after a moment,
// and the gateway's cookie finds the session again.
export class Connection {
    private socket: WebSocket | null = null;
    private closing = false;

    constructor(
        private readonly heard: (message: FromGateway) => void,
        private readonly lost: () => void,
    ) {}

    open(): void {
        this.closing = false;
        const socket = new WebSocket(`wss://${location.host}/ws`);
        socket.onmessage = (event) => {
            try {
                this.heard(JSON.parse(String(event.data)) as FromGateway);
            } catch {
                // A message the page cannot read is left out.
            }
        };
        socket.onclose = () => {
            if (this.socket === socket && !this.closing) {
                this.lost();
                setTimeout(() => this.open(), 2000);
            }
        };
        this.socket = socket;
    }

    send(message: ToGateway): void {
        if (this.socket?.readyState === WebSocket.OPEN) {
            this.socket.send(JSON.stringify(message));
        }
    }
}

// The page that logged on hands its ticket back for the session's cookie, which the page
// itself never sees.
export async function takeCookie(ticket: string): Promise<boolean> {
    const answer = await fetch("/session", { method: "POST", body: ticket });
    return answer.ok;
}
